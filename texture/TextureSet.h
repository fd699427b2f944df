// The texture set: the built-in pictures and the user's picture.
#pragma once

#include "texture/Texture.h"

// Decodes the embedded JPEG resource `name` into `texture`; 0 on failure.
int LoadTextureResource(const char* name, Texture* texture);
// Releases the texels, if any, and empties the record.
void FreeTexture(Texture* texture);
