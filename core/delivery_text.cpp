#include "core/delivery_text.h"

namespace kivo {

std::string DescribeFrameNotTaken(std::size_t notTaken, std::size_t total, bool connectionFailed) {
    const std::string frame = std::to_string(total);
    if (connectionFailed && notTaken == 0) {
        // Every byte was acknowledged, yet the printer reset the connection,
        // which a printer's TCP stack does when it closes with bytes unread.
        return "the printer reset the connection; all " + frame +
               " bytes of the frame had reached it, but it may not have read them all";
    }
    return std::string(connectionFailed ? "the printer reset the connection; it did not take "
                                        : "the printer stopped taking bytes; it did not take ") +
           std::to_string(notTaken) + " of the frame's " + frame + " bytes";
}

}  // namespace kivo
