/*
 * Checks a pairing request and runs adb to pair, turning the outcome of the run into a JSON reply.
 * pair_device checks the address it is given but not the form of the code, so
 * validate_pairing_request has to come first. The trimmed code goes to each reply builder, which
 * redacts it.
 */
#include "adb/pairing.hpp"

#include <string>

#include "adb/adb_path.hpp"
#include "adb/device_list.hpp"
#include "adb/pairing_reply.hpp"
#include "adb/run_adb.hpp"
#include "adb/serial.hpp"
#include "common/unicode.hpp"
#include "process/run_with_timeout.hpp"

namespace corvane::adb {

common::Result<void> validate_pairing_request(std::string_view pairing_address,
                                              std::string_view device_address,
                                              std::string_view pairing_code) {
    if (!is_network_serial(pairing_address) || !is_network_serial(device_address))
        return common::fail(std::string(pairing_addresses_message));
    // White space around the code is allowed, inside it is not: " 123456" passes, "123 456" has
    // seven characters and fails.
    const std::string_view code = common::trim_white_space(pairing_code);
    bool six_digits = code.size() == 6;
    for (const char c : code)
        six_digits = six_digits && c >= '0' && c <= '9';
    if (!six_digits)
        return common::fail("The wireless debugging pairing code must contain six digits");
    return {};
}

json::Value pair_device(std::string_view pairing_address, std::string_view pairing_code,
                        common::Duration limit) {
    // Trimmed here as well because redaction searches for exactly this text; a stray blank in it
    // would miss the code in adb's output.
    const std::string_view code = common::trim_white_space(pairing_code);
    // The address passed the network test, which lets a leading "-" or a control character
    // through; those would read as an option or break the command line.
    const auto address = validate_device_serial(pairing_address);
    if (!address)
        return pairing_failure_reply(address.error(), code);

    const process::Command command{adb_program(), {"pair", *address}};
    const auto run = run_adb_command(command, std::string(code) + "\n", limit);
    if (!run)
        return pairing_failure_reply(run.error().text, code);
    // Tested before the general reply, which would blame the address and the code for an adb that
    // cannot pair at all.
    if (lacks_pair_command(run->stdout, run->stderr, run->exit_code)) {
        const AdbOutput version = run_adb("", {"version"}, 5);
        return pairing_unsupported_reply(adb_program(), adb_version_number(version.stdout),
                                         run->stdout, run->stderr, code);
    }
    return pairing_reply_from_run(run->stdout, run->stderr, run->exit_code, code);
}

}  // namespace corvane::adb
