#include "platform/backend.h"

namespace win {
namespace {
Backend* g_installed = nullptr;
}  // namespace

Backend& CurrentBackend() {
    return g_installed != nullptr ? *g_installed : DefaultBackend();
}

ScopedBackend::ScopedBackend(Backend& backend) : previous_(g_installed) {
    g_installed = &backend;
}

ScopedBackend::~ScopedBackend() {
    g_installed = previous_;
}

}  // namespace win
