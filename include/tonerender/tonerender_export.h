#ifndef TONERENDER_TONERENDER_EXPORT_H
#define TONERENDER_TONERENDER_EXPORT_H
/* Marks the functions of the public interface. The library is built with
 * every other symbol hidden, so a shared tonerender exports these and nothing
 * of its inner workings. A Windows DLL exports what is marked while it is
 * built (TONERENDER_BUILDING_DLL); a program using it, or the static library,
 * needs no mark: its calls go through the import library. */

#if defined(_WIN32)
#if defined(TONERENDER_BUILDING_DLL)
#define TONERENDER_API __declspec(dllexport)
#else
#define TONERENDER_API
#endif
#elif defined(__GNUC__) || defined(__clang__)
#define TONERENDER_API __attribute__((visibility("default")))
#else
#define TONERENDER_API
#endif

#endif
