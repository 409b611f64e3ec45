/*
 * Compares two names in one pass, taking a run of digits as one number and other characters
 * singly, so "ttyS2" precedes "ttyS10": run "2" is shorter than "10".
 */
#include "platform/posix/natural_order.h"

#include <cctype>
#include <cstddef>
#include <string_view>

namespace win::posix {

bool NaturalLess(const std::string& a, const std::string& b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        const bool da = std::isdigit(static_cast<unsigned char>(a[i])) != 0;
        const bool db = std::isdigit(static_cast<unsigned char>(b[j])) != 0;
        if (da && db) {
            std::size_t ei = i;
            std::size_t ej = j;
            while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei])) != 0) {
                ++ei;
            }
            while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej])) != 0) {
                ++ej;
            }
            // Compare the runs without their leading zeros: longer is larger,
            // equal lengths compare digit by digit.
            std::string_view ra(a.data() + i, ei - i);
            std::string_view rb(b.data() + j, ej - j);
            // One digit always stays, so "000" becomes "0" and still compares as a number.
            while (ra.size() > 1 && ra.front() == '0') {
                ra.remove_prefix(1);
            }
            while (rb.size() > 1 && rb.front() == '0') {
                rb.remove_prefix(1);
            }
            if (ra.size() != rb.size()) {
                return ra.size() < rb.size();
            }
            if (ra != rb) {
                return ra < rb;
            }
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j]) {
            return a[i] < b[j];
        }
        ++i;
        ++j;
    }
    // Equal rests mean both names are used up; otherwise the name that ended first goes first,
    // "lp" before "lp0".
    if ((a.size() - i) != (b.size() - j)) {
        return (a.size() - i) < (b.size() - j);
    }
    // Identical names give false, as a sort needs; "tty01" goes before "tty1".
    return a < b;  // differ only in leading zeros: any fixed order will do
}

}  // namespace win::posix
