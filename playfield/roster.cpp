/*
 * Sets picture, place and depth for the passive sprites, and the two moves they make by
 * themselves. Each MoveStep runs the base step first and then adds its own part. The left wall
 * also writes its width to the shared S.GridLeft, so it must be built before anything reads that
 * value for the brick columns.
 */
#include "playfield/roster.h"

#include "shell/form.h"

namespace tam {

TBarraHorizontalSprite::TBarraHorizontalSprite(TSpriteEngine& engine, SpriteKey key)
    : TImageSprite(engine, key) {
    usePicture("Horizontal");
    // The margin on each side is the picture's own height: a picture 640 wide and 20 high gives a
    // box 600 wide at X 20.
    const int pictureHeight = Height;
    Width = Width - 2 * pictureHeight;
    X = pictureHeight;
    Y = 0;
    SetZ(2);
}

TBarraVerticalIzqSprite::TBarraVerticalIzqSprite(TSpriteEngine& engine, SpriteKey key)
    : TImageSprite(engine, key) {
    usePicture("Vertical");
    X = 0;
    Y = 0;
    SetZ(2);
    engine.Form.S.GridLeft = Width;
}

TBarraVerticalDerSprite::TBarraVerticalDerSprite(TSpriteEngine& engine, SpriteKey key)
    : TImageSprite(engine, key) {
    usePicture("Vertical");
    X = kSurfaceWidth - Width;
    Y = 0;
    SetZ(2);
}

TEnemySprite::TEnemySprite(TSpriteEngine& engine, SpriteKey key) : TImageSprite(engine, key) {
    usePicture("Cuadro");
    SetZ(2);
}

void TEnemySprite::MoveStep(int MoveCount) {
    // The base step comes first so that the test sees this step's FramePos. Exploding is needed as
    // well: with a single pattern, FramePos 0 already equals FrameCount - 1.
    TImageSprite::MoveStep(MoveCount);
    // The clamp of a non-looped animation leaves FramePos exactly on the last pattern.
    if (Exploding && FramePos == FrameCount - 1) MarkDead();
}

TSolidoSprite::TSolidoSprite(TSpriteEngine& engine, SpriteKey key) : TImageSprite(engine, key) {
    usePicture("Solido");
    SetZ(2);
}

TNormalSprite::TNormalSprite(TSpriteEngine& engine, SpriteKey key) : TImageSprite(engine, key) {
    usePicture("nocortado");
    SetZ(2);
}

TVidaSprite::TVidaSprite(TSpriteEngine& engine, SpriteKey key) : TImageSprite(engine, key) {
    usePicture("vida");
    SetZ(2);
}

void TScrollBackground::MoveStep(int MoveCount) {
    TBackgroundSprite::MoveStep(MoveCount);
    // The drift grows with MoveCount: 5 at ScrollSpeed 10 adds 3 to Y.
    Y = Y + MoveCount * 0.06 * ScrollSpeed;
}

}  // namespace tam
