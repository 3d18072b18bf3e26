// libretro entry points (filled in below as the core grows).
#include <libretro.h>
