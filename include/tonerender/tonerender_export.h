#ifndef TONERENDER_TONERENDER_EXPORT_H
#define TONERENDER_TONERENDER_EXPORT_H
/* Marks the functions of the public interface. The library is built with
 * every other symbol hidden, so a shared tonerender exports these and nothing
 * of its inner workings. */

#if defined(__GNUC__) || defined(__clang__)
#define TONERENDER_API __attribute__((visibility("default")))
#else
#define TONERENDER_API
#endif

#endif
