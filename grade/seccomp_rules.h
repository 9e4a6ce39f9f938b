/*
 * seccomp_rules.h - argument comparisons for libseccomp rules as plain C++
 * values. libseccomp's own macros (SCMP_A0_32 and the rest) are C compound
 * literals, which C++ does not have.
 */
#ifndef TAVEX_GRADE_SECCOMP_RULES_H
#define TAVEX_GRADE_SECCOMP_RULES_H

#include <seccomp.h>

#include <cstdint>

namespace grade {

/* Argument arg of the call compared by op with a (and b, for
 * SCMP_CMP_MASKED_EQ: the mask is a, the value b), as 32-bit values, as
 * SCMP_CMP32(arg, op, a, b) states it. arg_32(0, SCMP_CMP_EQ, 2): the
 * first argument is 2. This function can't fail. */
constexpr scmp_arg_cmp arg_32(const unsigned arg, const scmp_compare op, const scmp_datum_t a,
                              const scmp_datum_t b = 0)
{
    return {arg, op, static_cast<uint32_t>(a), static_cast<uint32_t>(b)};
}

/* The same with 64-bit values, as SCMP_CMP64(arg, op, a, b) states it.
 * This function can't fail. */
constexpr scmp_arg_cmp arg_64(const unsigned arg, const scmp_compare op, const scmp_datum_t a,
                              const scmp_datum_t b = 0)
{
    return {arg, op, a, b};
}

} // namespace grade

#endif /* TAVEX_GRADE_SECCOMP_RULES_H */
