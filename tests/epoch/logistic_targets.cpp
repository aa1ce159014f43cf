/*
 * Pairs the epoch's own vector logistic with the faulty one for each target that can run here.
 * foreach_target.h includes this source again for each compiled target, giving each its own
 * faulty_block. runnable_logistic_targets, compiled once, then forces one target at a time and
 * fetches both pointers under it.
 */
#include "logistic_targets.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "logistic_targets.cpp"
#include "simd_targets.h"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "logistic-inl.h"

HWY_BEFORE_NAMESPACE();
namespace logistic_detail {
namespace HWY_NAMESPACE {

long faulty_block(const float* in, float* out, long count)
{
    return logistic_block<true>(in, out, count);
}

logistic_block_function faulty_function()
{
    return &faulty_block;
}

}  // namespace HWY_NAMESPACE
}  // namespace logistic_detail
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include "fast_epoch.h"

namespace logistic_detail {
HWY_EXPORT(faulty_function);
}  // namespace logistic_detail

std::vector<logistic_target> runnable_logistic_targets()
{
    std::vector<logistic_target> out;
    const int64_t mask = fast_epoch_compiled_targets() & hwy::SupportedTargets();
    // Takes the lowest set bit and clears it: 1010 gives 0010, then 1000.
    for (int64_t bits = mask; bits != 0; bits &= bits - 1) {
        const int64_t t = bits & -bits;
        hwy::SetSupportedTargetsForTest(t);
        out.push_back({t, vector_logistic(), HWY_DYNAMIC_DISPATCH(logistic_detail::faulty_function)()});
    }
    // Zero lifts the override, or later dispatch would stay on the last target.
    hwy::SetSupportedTargetsForTest(0);
    return out;
}
#endif
