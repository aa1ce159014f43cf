// The SIMD targets the fast epoch and the vector logistic are compiled for:
// only those with a fused multiply-add, plus the baseline (which takes the
// scalar std::fma path). Included before <hwy/foreach_target.h> in every
// file that compiles per target, so that all of them, and the tests that
// go through each target, cover the same ones. foreach_target.h includes
// such a file again per target; the #ifndef makes that harmless.
#ifndef HWY_DISABLED_TARGETS
#define HWY_DISABLED_TARGETS (HWY_SSSE3 | HWY_SSE4)
#endif
