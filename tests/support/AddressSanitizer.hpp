#pragma once

// ORVANTO_ADDRESS_SANITIZER is defined in a build under AddressSanitizer,
// which GCC tells by a macro and clang by a feature.
#if defined(__SANITIZE_ADDRESS__)
#define ORVANTO_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVANTO_ADDRESS_SANITIZER 1
#endif
#endif
