/*
 * Compiles the block function once per instruction-set target and gives callers a plain pointer to
 * the one chosen at run time.
 */
#include "logistic_block.h"

#undef HWY_TARGET_INCLUDE
// foreach_target.h includes this source again under this name, once for each further target.
#define HWY_TARGET_INCLUDE "logistic_block.cpp"
#include "simd_targets.h"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "logistic-inl.h"

HWY_BEFORE_NAMESPACE();
namespace logistic_detail {
namespace HWY_NAMESPACE {

long block(const float* in, float* out, long count)
{
    return logistic_block(in, out, count);
}

logistic_block_function block_function()
{
    return &block;
}

}  // namespace HWY_NAMESPACE
}  // namespace logistic_detail
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace logistic_detail {
HWY_EXPORT(block_function);
}  // namespace logistic_detail

logistic_block_function vector_logistic()
{
    return HWY_DYNAMIC_DISPATCH(logistic_detail::block_function)();
}
#endif
