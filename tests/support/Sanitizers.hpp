#pragma once

// ORVANTO_ADDRESS_SANITIZER and ORVANTO_THREAD_SANITIZER are defined in a
// build under AddressSanitizer or ThreadSanitizer, which GCC tells by a macro
// and clang by a feature.
#if defined(__SANITIZE_ADDRESS__)
#define ORVANTO_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVANTO_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define ORVANTO_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ORVANTO_THREAD_SANITIZER 1
#endif
#endif
