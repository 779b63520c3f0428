/*
 * Trims glibc's heap on request; does nothing without glibc.
 */
#include "platform/memory/FreedMemory.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace platform {

void giveBackFreedMemory()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

} // namespace platform
