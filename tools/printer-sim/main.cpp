// printer-sim: the printer's side of the download protocol, for tests, demos
// and training, over TCP, a pseudo-terminal serial line and a pseudo-terminal
// parallel port, or on a device that is there already (a terminal, a USB
// printer gadget's node).
#include <CLI/CLI.hpp>

#include <array>
#include <charconv>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "kivo_version.h"
#include "settings/first_run.h"
#include "settings/settings.h"
#include "tools/printer-sim/fault_options.h"
#include "tools/printer-sim/simulator.h"
#include "tools/usage_error.h"

// Reads the command line into options, finds the answer mask, then hands over to the Simulator,
// whose status becomes the exit status. Before that, a command line that cannot be used ends with
// 64 and a problem with the settings or the mask with 78.
int main(int argc, char** argv) {
    // CLI11 keeps references to these fields and to the local strings below and fills them during
    // app.parse, so they must all outlive it.
    kivo::sim::SimOptions options;
    CLI::App app{"printer-sim: a simulated KIVO printer for tests, demos and training", "printer-sim"};
    app.footer("The answer mask comes from --answer-mask, else from the settings file's [service] "
               "answer-mask. " + kivo::SettingsHelpText());
    std::string answer_mask;
    app.add_option("--answer-mask", answer_mask,
                   "The five bytes of the handshake's answer mask, as in the settings file "
                   "(\"12 34 56 78 9A\"); the settings file is then not read")
        ->type_name("HEX")
        ->check([](const std::string& text) {
            // A scratch mask: the check only asks whether the text can be read. The same text is
            // parsed again into the settings further down.
            std::array<std::uint8_t, 5> mask{};
            return kivo::ParseAnswerMask(text, mask) ? std::string()
                                                     : std::string("expected ") + kivo::kAnswerMaskFormat +
                                                           ", not '" + text + "'";
        });
    app.set_version_flag("--version", "printer-sim " KIVO_VERSION, "Print the version and exit");
    app.add_option("--tcp", options.tcp_addresses, "Listen on this IPv4 address (repeatable)");
    app.add_option("--tcp-port", options.tcp_port, "TCP port of the listeners")
        ->check(CLI::Range(1, 65535))
        ->capture_default_str();
    app.add_option("--serial", options.serial_paths,
                   "Make a pseudo-terminal serial line and link its slave at PATH (repeatable)");
    app.add_option("--parallel", options.parallel_paths,
                   "Make a pseudo-terminal parallel port and link its slave at PATH (repeatable)");
    std::vector<std::string> devices;
    app.add_option("--device", devices,
                   "Serve this device, which must be there already, as the printer's end of its link: a "
                   "terminal as a serial line, anything else (a USB printer gadget's /dev/g_printerN) as "
                   "the USB link; serial:, parallel: or usb: before the path says which (repeatable)")
        ->type_name("[serial:|parallel:|usb:]PATH")
        ->check([](const std::string& text) {
            // Thrown away after the check; the accepted texts are collected in devices and parsed
            // again after app.parse.
            kivo::sim::DeviceArgument device;
            return kivo::sim::ParseDeviceArgument(text, device);
        });
    app.add_option("--baud", options.baud,
                   "Pace what the serial lines read to this speed (bit/s); a served terminal is set to it")
        ->check(CLI::Range(300, 4000000));
    app.add_option("--store", options.store,
                   "Keep each received payload and a JSON line per frame in this folder");
    app.add_option("--model", options.behaviour.model_id, "Model id the probe is answered with")
        ->capture_default_str();
    app.add_flag("--once", options.once, "Exit after the first frame");
    app.add_flag("--silent", options.faults.silent, "Fault: do not answer the probe");
    app.add_flag("--bad-answer", options.faults.bad_answer, "Fault: answer the challenge wrongly");
    app.add_flag("--nak", options.faults.nak, "Fault: refuse serial firmware frames");
    app.add_option("--accept-delay", options.faults.accept_delay_ms,
                   "Fault: take each TCP connection only after MS milliseconds")
        ->check(CLI::Range(0, 600000));
    app.add_option("--cut-after", options.faults.cut_after,
                   "Fault: drop the connection, or hang up the line or device, after BYTES bytes");
    app.add_flag("--stall", options.faults.stall, "Fault: stop reading once a frame begins");
    app.add_option("--rcvbuf", options.rcvbuf,
                   "Receive buffer of each TCP connection in bytes (the kernel doubles it): a small window")
        ->check(CLI::Range(1024, 64 * 1024 * 1024));
    // Holds only the raw text and is not read later; the two parsed numbers go into options.faults
    // from within the check.
    std::string stall_at;
    auto* stall_at_option =
        app.add_option("--stall-at", stall_at,
                       "Fault: stop reading for MS milliseconds when a frame has BYTES bytes still to "
                       "come (header and checksum count), then read on")
            ->type_name("BYTES:MS")
            ->check([&](const std::string& text) {
                // This check also does the storing: 40960:8000 sets stall_at_left to 40960 and
                // stall_at_ms to 8000. Removing it would leave the option accepted but without
                // effect.
                return kivo::sim::ParseStallAt(text, options.faults.stall_at_left,
                                               options.faults.stall_at_ms);
            });
    app.add_option("--reset-at", options.faults.reset_at_left,
                   "Fault: when a frame has BYTES bytes still to come, close the sending half of the "
                   "connection, then reset it with those bytes unread (a line or device is hung up)")
        ->type_name("BYTES")
        ->check([](const std::string& text) {
            // Only tests the form; CLI11 converts the text into reset_at_left itself. Plain
            // decimal digits pass, while 0x10 is refused because from_chars stops at the x, and -1
            // because an unsigned number takes no sign.
            std::uint64_t bytes = 0;
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), bytes);
            if (text.empty() || ec != std::errc() || end != text.data() + text.size() || bytes == 0) {
                return "expected a whole number of bytes, at least 1, not '" + text + "'";
            }
            return std::string();
        })
        ->excludes(stall_at_option);
    // Bound to no variable: the check below is the only place where the value is stored, in
    // status_at_left and status_at_state.
    app.add_option("--status-at", "Fault: a served USB printer gadget reports STATE (paper-out, offline or error) "
                                  "when a frame has BYTES bytes still to come, and ready again when the frame ends")
        ->type_name("BYTES:STATE")
        ->check([&](const std::string& text) {
            return kivo::sim::ParseStatusAt(text, options.faults.status_at_left, options.faults.status_at_state);
        });
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::cerr << "printer-sim: " << kivo::tools::UsageErrorText(app, e) << "\nRun with --help for more information.\n";
        return 64;
    }
    for (const std::string& text : devices) {
        // The entry is added first and filled in place, so options.devices keeps the order of the
        // command line.
        options.devices.emplace_back();
        kivo::sim::ParseDeviceArgument(text, options.devices.back());  // checked with the command line
    }
    // Any one of the four kinds is enough, which is why none of them is a required option. Tested
    // before the settings are read, so a command line with nothing to serve gives 64 even when the
    // settings file is bad.
    if (options.tcp_addresses.empty() && options.serial_paths.empty() &&
        options.parallel_paths.empty() && options.devices.empty()) {
        std::cerr << "printer-sim: nothing to serve: give --tcp, --serial, --parallel or --device\n";
        return 64;
    }

    kivo::Settings settings;
    // A mask on the command line leaves the settings file unread, so a missing or faulty file
    // cannot stop such a run.
    if (!answer_mask.empty()) {
        // The optional needs a value first, because ParseAnswerMask writes through a reference to
        // the array inside it.
        settings.answer_mask.emplace();
        kivo::ParseAnswerMask(answer_mask, *settings.answer_mask);  // checked with the command line
    } else if (kivo::SettingsError error;
               !kivo::LoadSettings(kivo::ProcessEnvironment(), kivo::ProcessIsPrivileged(), settings, error)) {
        std::cerr << "printer-sim: settings file " << error.Message() << "\n";
        return 78;
    }
    // Warnings do not stop the run. They are printed before the mask is tested, so they are seen
    // even when the mask turns out to be missing.
    for (const kivo::SettingsError& warning : settings.warnings) {
        std::cerr << "printer-sim: warning: settings file " << warning.Message() << "\n";
    }
    // Settings can load without error and still hold no mask. This test is what makes the
    // dereference below valid.
    if (!settings.answer_mask) {
        std::cerr << "printer-sim: "
                  << kivo::MissingAnswerMaskText(settings, kivo::ProcessEnvironment(), kivo::ProcessIsPrivileged())
                  << " Or give it with --answer-mask.\n";
        return 78;
    }
    options.behaviour.answer_mask = *settings.answer_mask;
    // The command line fills these three in faults, while behaviour holds its own fields for them.
    // They are carried over before the Simulator is built from options.
    options.behaviour.silent = options.faults.silent;
    options.behaviour.bad_answer = options.faults.bad_answer;
    options.behaviour.nak = options.faults.nak;

    kivo::sim::Simulator simulator(options);
    // A status other than 0 from Start ends the program with that status, and Run is not called.
    if (const int status = simulator.Start(); status != 0) {
        return status;
    }
    return simulator.Run();
}
