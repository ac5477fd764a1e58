// The passive sprites of the playfield: walls, bricks, the life icon and the star layer.
#pragma once

#include <cstdint>

#include "playfield/engine.h"

namespace tam {

// Top wall: its box stops where the side walls begin, its picture, centred, spans the field.
class TBarraHorizontalSprite : public TImageSprite {
public:
    TBarraHorizontalSprite(TSpriteEngine& engine, SpriteKey key);
};

// Left wall; its width is the X of the first brick column.
class TBarraVerticalIzqSprite : public TImageSprite {
public:
    TBarraVerticalIzqSprite(TSpriteEngine& engine, SpriteKey key);
};

class TBarraVerticalDerSprite : public TImageSprite {
public:
    TBarraVerticalDerSprite(TSpriteEngine& engine, SpriteKey key);
};

// One-hit brick, and the cracked form of a two-hit brick; it goes when its explosion ends.
class TEnemySprite : public TImageSprite {
public:
    TEnemySprite(TSpriteEngine& engine, SpriteKey key);
    bool Exploding = false;
    std::uint8_t Row = 0, Col = 0;
    void MoveStep(int MoveCount) override;
};

// Solid brick, never destroyed.
class TSolidoSprite : public TImageSprite {
public:
    TSolidoSprite(TSpriteEngine& engine, SpriteKey key);
    int Row = 0, Col = 0;
};

// Two-hit brick, intact.
class TNormalSprite : public TImageSprite {
public:
    TNormalSprite(TSpriteEngine& engine, SpriteKey key);
    std::uint8_t Row = 0, Col = 0;
};

// Life icon.
class TVidaSprite : public TImageSprite {
public:
    TVidaSprite(TSpriteEngine& engine, SpriteKey key);
};

// Star-field layer: its creator sets map, picture, Y, Z, ScrollSpeed and Tile; it drifts down.
class TScrollBackground : public TBackgroundSprite {
public:
    using TBackgroundSprite::TBackgroundSprite;
    double ScrollSpeed = 0;
    void MoveStep(int MoveCount) override;
};

}  // namespace tam
