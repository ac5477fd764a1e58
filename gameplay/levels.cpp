/*
 * Turns the text layout of the level in S.Level into brick sprites. A load first marks the old
 * bricks dead, then creates a sprite for each filled cell and rewrites BrickGrid and BricksLeft to
 * match. Juego in gameplay/play.cpp loads the next level once BricksLeft is zero, and IniciaJuego
 * loads level 1.
 */
#include "gameplay/levels.h"

#include "playfield/roster.h"
#include "shell/form.h"

namespace tam {

namespace {

constexpr bool everyRowTenCells() {
    for (int level = 1; level <= 12; ++level)
        for (int row = 1; row <= kGridRows; ++row)
            if (LevelTable[level][row].size() != kGridColumns) return false;
    return true;
}
static_assert(everyRowTenCells());

template <typename Brick>
Brick& placeBrick(TfrmDirectx& form, int r, int c) {
    Brick& b = form.SpriteEngine.create<Brick>();
    // Rows and columns count from 1: column 1 starts at GridLeft itself, column 3 two brick widths
    // and two gaps further right.
    b.X = form.S.GridLeft + (c - 1) * (b.Width + kBrickGap);
    b.Y = kGridTop + (r - 1) * (b.Height + kBrickGap);
    b.Row = static_cast<decltype(b.Row)>(r);
    b.Col = static_cast<decltype(b.Col)>(c);
    return b;
}

}  // namespace

void TfrmDirectx::CargarAventura() {
    // The previous layout's bricks leave at the next purge; everything else stays.
    for (int i = 0; i < SpriteEngine.Count(); ++i) {
        TSprite& s = SpriteEngine.Items(i);
        if (s.is<TNormalSprite>() || s.is<TSolidoSprite>() || s.is<TEnemySprite>()) s.MarkDead();
    }
    S.BricksLeft = 0;
    // Column by column: the bricks enter the engine, and so meet the ball, in this order.
    for (int c = 1; c <= kGridColumns; ++c) {
        for (int r = 1; r <= kGridRows; ++r) {
            const char cell = LevelTable[S.Level][r][static_cast<std::size_t>(c - 1)];
            bool created = true;
            switch (cell) {
                case '1': placeBrick<TEnemySprite>(*this, r, c); break;
                case '2': placeBrick<TSolidoSprite>(*this, r, c); break;
                case '3': placeBrick<TNormalSprite>(*this, r, c); break;
                default: created = false; break;
            }
            S.BrickGrid[r][c] = created;
            // A '2' cell occupies the grid but is not counted, so a level can end with those
            // bricks still standing.
            if (cell == '1' || cell == '3') ++S.BricksLeft;
        }
    }
}

}  // namespace tam
