// Which of the two builds this translation unit belongs to, and the guards
// that keep SSE4.1 code out of the baseline module.
#pragma once

#if defined(KELVRO_VARNEL) == defined(KELVRO_GENERIC)
#error "exactly one of KELVRO_VARNEL and KELVRO_GENERIC must be defined"
#endif

#if defined(KELVRO_VARNEL) && !defined(__SSE4_1__)
#error "_varnel must be compiled with -msse4.1"
#endif

#if defined(KELVRO_GENERIC) && defined(__SSE4_1__)
#error "_generic must be compiled for baseline x86-64 (no SSE4.1)"
#endif

namespace kelvro {

#if defined(KELVRO_VARNEL)
inline constexpr bool kIsVarnel = true;
#else
inline constexpr bool kIsVarnel = false;
#endif

}  // namespace kelvro
