// Linked into the test programs and the program itself in sanitized builds only.
//
// Mesa unloads its OpenGL driver when the X display closes, which is before LeakSanitizer
// looks for leaks at exit. Whatever the driver left allocated would then be reported from
// "<unknown module>", which no suppression can name, so leak checking would have to be off
// for every suite that shows the canvas. Pinning the driver with RTLD_NODELETE when Mesa
// closes it keeps it mapped: its frames keep the library's name, and lsan.supp can suppress
// exactly that library while every other leak is still reported.

#include <dlfcn.h>
#include <link.h>

#include <cstring>

namespace {

using CloseFunction = int (*)(void *);

// Mesa's drivers are named <driver>_dri.so, swrast_dri.so under a virtual display.
const char *graphicsDriverPath(void *handle)
{
    link_map *map = nullptr;
    if (!handle || dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name)
        return nullptr;
    static const char suffix[] = "_dri.so";
    const std::size_t length = std::strlen(map->l_name);
    const std::size_t suffixLength = sizeof suffix - 1;
    if (length < suffixLength || std::strcmp(map->l_name + length - suffixLength, suffix) != 0)
        return nullptr;
    return map->l_name;
}

} // namespace

// Takes the place of the C library's dlclose for every library in the process, the driver
// loader among them; each call goes on to the next definition (the sanitizer's, then libc's).
extern "C" int dlclose(void *handle)
{
    static const auto next = reinterpret_cast<CloseFunction>(dlsym(RTLD_NEXT, "dlclose"));
    if (const char *path = graphicsDriverPath(handle))
        dlopen(path, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
    return next ? next(handle) : -1;
}
