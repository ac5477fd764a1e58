#include "playfield/roster.h"
#include "shell/form.h"

namespace tam {

namespace {

struct StarLayer {
    double y;
    int z;
    double scrollSpeed;
    int share;  // a star takes one of the last PatternCount div share patterns
};

// Far to near: each nearer layer is faster and draws from more of the picture's patterns.
constexpr StarLayer kStarLayers[] = {{10, -13, 0.5, 8}, {30, -12, 1.0, 4}, {40, -11, 2.0, 2}};
constexpr int kStarMapWidth = 200;
constexpr int kStarMapHeight = 10;

}  // namespace

void TfrmDirectx::CrearEstrellas() {
    for (const StarLayer& layer : kStarLayers) {
        TScrollBackground& stars = SpriteEngine.create<TScrollBackground>();
        stars.SetMapSize(kStarMapWidth, kStarMapHeight);
        stars.Image = &SpriteEngine.FindImage("Star");
        stars.Y = layer.y;
        stars.SetZ(layer.z);
        stars.ScrollSpeed = layer.scrollSpeed;
        stars.Tile = true;
        stars.InMotion = true;
        const int patterns = stars.Image->PatternCount();
        for (int row = 0; row < kStarMapHeight; ++row) {
            for (int col = 0; col < kStarMapWidth; ++col) {
                // Both numbers are drawn for every cell, the pattern first, so a seed gives one field.
                const int p = patterns - 1 - Random.next(patterns / layer.share);
                stars.SetCell(col, row, p);
                if (Random.next(100) < 95) stars.SetCell(col, row, -1);
            }
        }
    }
}

}  // namespace tam
