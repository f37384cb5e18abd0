// The Modbus PLC port under the port conformance suite, against the pymodbus peer: the five
// variables of machine "T" in the layout that orvi-plc proposes, set and seen by a plain
// libmodbus client as the PLC's own program would.
#include <modbus.h>

#include <memory>
#include <vector>

#include "ModbusPeers.h"
#include "PlcConformance.h"
#include "TemporaryFolder.h"
#include "backends/modbus/ModbusPlc.h"

namespace mervane::ports_test {
namespace {

// One variable of the PLC in registers. The name is a reference, so the string it is bound to must
// live as long as the table.
struct Layout {
    const std::string& name;
    int address;
    int count;
};

class ModbusPlcBackend final : public PlcBackend {
  public:
    // The peer is a member and so already constructed when this body runs; both the port under
    // test and the test's own client are pointed at it.
    ModbusPlcBackend() {
        section.kind = plant::PlcSection::Kind::Modbus;
        section.endpoints["line1"] =
            plant::Endpoint{.name = "line1", .host = "127.0.0.1", .port = port, .timeoutMs = 1000};
        for (const Layout& variable : layout()) {
            // The line is taken from the size before the tag is added, so the first tag gets 2 and
            // the fifth gets 6.
            section.tags.push_back(plant::Tag{.name = variable.name,
                                              .endpoint = "line1",
                                              .address = variable.address,
                                              .count = variable.count,
                                              .line = static_cast<int>(section.tags.size()) + 2});
        }
        plc_ = std::make_unique<modbus::ModbusPlc>(section);
        context_ = modbus_new_tcp("127.0.0.1", port);
        modbus_set_slave(context_, 1);
        // The Python peer can be slow on a loaded machine; this client is only the test's eyes.
        modbus_set_response_timeout(context_, 5, 0);
        if (modbus_connect(context_) != 0) {
            ADD_FAILURE() << "the peer cannot be reached";
        }
    }
    ~ModbusPlcBackend() override {
        modbus_close(context_);
        modbus_free(context_);
    }

    PlcVariableAccess& plc() override { return *plc_; }

    // Goes round the port under test: the values are written straight into the peer's registers.
    // The cast to unsigned keeps the bits, so -1 is stored as 0xFFFF.
    void setPlcValue(const std::string& name, const Variant& value) override {
        const Layout& variable = find(name);
        std::vector<std::uint16_t> registers;
        if (value.isArray()) {
            for (const Variant& element : value.array().elements()) {
                registers.push_back(static_cast<std::uint16_t>(element.toInt16().value()));
            }
        } else {
            registers.push_back(static_cast<std::uint16_t>(value.toInt16().value()));
        }
        // Modbus allows at most 123 registers in one write, so a block of 220 goes out as 100, 100
        // and 20, at offsets 0, 100 and 200. A failed piece ends the function and leaves the later
        // ones unwritten.
        for (std::size_t offset = 0; offset < registers.size(); offset += 100) {
            const int count =
                static_cast<int>(std::min<std::size_t>(100, registers.size() - offset));
            ASSERT_EQ(modbus_write_registers(context_, variable.address + static_cast<int>(offset),
                                             count, &registers[offset]),
                      count);
        }
    }

    // Reads in pieces of 100 as well. If one piece fails there is no value at all, not a partly
    // filled one.
    std::optional<Variant> plcValue(const std::string& name) override {
        const Layout& variable = find(name);
        std::vector<std::uint16_t> registers(static_cast<std::size_t>(variable.count));
        for (int offset = 0; offset < variable.count; offset += 100) {
            const int count = std::min(100, variable.count - offset);
            if (modbus_read_registers(context_, variable.address + offset, count,
                                      &registers[static_cast<std::size_t>(offset)]) != count) {
                return std::nullopt;
            }
        }
        // A variable of one register comes back as a scalar, not as an array of one element, so
        // that it compares equal to the scalar that was set.
        if (variable.count == 1) {
            return Variant(Int16(static_cast<std::int16_t>(registers[0])));
        }
        Array elements(VarType::Int16, 0, variable.count - 1);
        for (int k = 0; k < variable.count; ++k) {
            elements.set(k,
                         Int16(static_cast<std::int16_t>(registers[static_cast<std::size_t>(k)])));
        }
        return Variant(std::move(elements));
    }

  private:
    // The ranges must not overlap: 0, then 10 to 229, 230, 240 to 459, and 460. The table is built
    // once and stays, so the references that find gives out remain valid.
    static const std::vector<Layout>& layout() {
        static const std::vector<Layout> variables = {{PlcState, 0, 1},
                                                      {PlcBlock, 10, 220},
                                                      {PlcCounter, 230, 1},
                                                      {PlcBlockFromPlc, 240, 220},
                                                      {PlcCounterFromPlc, 460, 1}};
        return variables;
    }
    static const Layout& find(const std::string& name) {
        for (const Layout& variable : layout()) {
            if (variable.name == name) {
                return variable;
            }
        }
        throw std::invalid_argument("no such variable in the layout: " + name);
    }

    // The order of these members matters: the peer's command line needs the folder and the port,
    // so both come before it. On destruction the port under test goes first, then the peer, then
    // the folder with its log.
    script::TemporaryFolder folder;
    int port = modbus::test::freeLoopbackPort();
    modbus::test::PeerProcess peer{modbus::test::registerServer(port, folder.path() + "/log"),
                                   port};
    plant::PlcSection section;
    std::unique_ptr<modbus::ModbusPlc> plc_;
    modbus_t* context_ = nullptr;
};

// Each call of the factory builds a backend with a peer process and a port number of its own.
INSTANTIATE_TEST_SUITE_P(Modbus, PlcConformance,
                         ::testing::Values(PlcBackendFactory{
                             "Modbus", [] { return std::make_unique<ModbusPlcBackend>(); }}),
                         FactoryName());

}  // namespace
}  // namespace mervane::ports_test
