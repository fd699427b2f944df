// Shell services that are the same for every backend.
#include "app/shell/Resources.h"
#include "app/shell/ShellServices.h"

#include <strings.h>

int ProgressBarLength(float fraction) {
  const float steps = fraction * 76.0f;
  if (!(steps > 0.0f)) return 0;  // negative, zero or not a number
  if (steps >= 76.0f) return 76;
  return static_cast<int>(steps);
}

const EmbeddedResource* FindEmbeddedResource(const char* name) {
  for (const EmbeddedResource* r = kEmbeddedResources; r->name; ++r)
    if (strcasecmp(r->name, name) == 0) return r;
  return nullptr;
}
