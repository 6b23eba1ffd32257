#include "common/thread_name.hpp"

#include <pthread.h>

namespace corvane::common {

namespace {
thread_local std::string t_thread_name;
}

std::string os_thread_name(std::string_view name) {
    std::size_t cut = name.size() < kOsThreadNameMax ? name.size() : kOsThreadNameMax;
    // Step back over UTF-8 continuation bytes so a character is never split.
    if (cut < name.size()) {
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
            --cut;
    }
    std::string out(name.substr(0, cut));
    // The OS name is a C string: an embedded NUL would end it anyway.
    if (auto nul = out.find('\0'); nul != std::string::npos)
        out.resize(nul);
    return out;
}

void set_current_thread_name(std::string_view name) {
    t_thread_name.assign(name);
    const std::string os_name = os_thread_name(name);
    pthread_setname_np(pthread_self(), os_name.c_str());
}

const std::string& current_thread_name() {
    return t_thread_name;
}

}  // namespace corvane::common
