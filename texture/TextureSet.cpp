// Placeholder until the JPEG decoder lands: textures stay empty.
#include "texture/TextureSet.h"

#include <cstdlib>

int LoadTextureResource(const char*, Texture*) { return 0; }

void FreeTexture(Texture* texture) {
  std::free(texture->pixels);
  texture->pixels = nullptr;
}
