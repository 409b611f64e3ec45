#include "tools/kivo-cli/ports_command.h"

#include <iostream>
#include <memory>

#include "core/port_inventory.h"
#include "tools/kivo-cli/exit_codes.h"
#include "tools/kivo-cli/ports_json.h"
#include "tools/kivo-cli/ports_text.h"

namespace kivo::cli {

void AddPortsCommand(CLI::App& app, Runner& run) {
    CLI::App* cmd = app.add_subcommand(
        "ports",
        "List the device each port name maps to, and the serial ports and printers plugged in, "
        "with whether each can be opened (and if not, why and what to do)");
    auto json = std::make_shared<bool>(false);
    cmd->add_flag("--json", *json, "Write the same facts as one JSON document");
    cmd->callback([&run, json] {
        run = [json] {
            const PortInventory inventory = TakePortInventory();
            std::cout << (*json ? PortsJson(inventory) : PortsText(inventory)) << std::flush;
            return std::cout ? 0 : kExitCantCreate;
        };
    });
}

}  // namespace kivo::cli
