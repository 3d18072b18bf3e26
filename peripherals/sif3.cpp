#include "peripherals/sif3.h"

#include "memory/bus.h"

namespace tavik {

void Sif3::attach(Bus& b, InterruptController&, Hsdma& dma) {
  bus = &b;
  hsdma = &dma;

  IoHandler tx;
  tx.read16 = [](uint32_t) -> uint16_t { return 0; };
  // TXD3 is the odd byte: only a byte write to it (which arrives here with an
  // odd address) sends; halfword writes send nothing.
  tx.write16 = [this](uint32_t address, uint16_t v) {
    if (address & 1) transmit(static_cast<uint8_t>(v));
  };
  b.map_io(io::halfword(io::TXD3), tx);

  IoHandler st;
  st.read16 = [this](uint32_t) { return static_cast<uint16_t>(status << 8); };
  st.write16 = [](uint32_t, uint16_t) {};
  b.map_io(io::halfword(io::STATUS3), st);

  IoHandler control;
  control.read16 = [this](uint32_t) { return static_cast<uint16_t>(ctl[0] | ctl[1] << 8); };
  control.write16 = [this](uint32_t, uint16_t v) {
    ctl[0] = static_cast<uint8_t>(v);
    ctl[1] = static_cast<uint8_t>(v >> 8);
  };
  control.write8 = [this](uint32_t address, uint8_t v) { ctl[address & 1] = v; };
  b.map_io(io::CTL3, control);  // CTL3 and IRDA3
}

void Sif3::reset() {
  ctl.fill(0);
  status = kStatusReset;
}

void Sif3::transmit(uint8_t b) {
  if (tx_blocks) {
    tx_blocks.bytes(&b, 1);
    if (hsdma && bus && hsdma->ch[0].enabled) hsdma->run_ch0(*bus, tx_blocks);
    return;
  }
  if (tx_sink) tx_sink(b);
  if (hsdma && bus && hsdma->ch[0].enabled) {
    if (tx_sink) {
      hsdma->run_ch0(*bus, tx_sink);
    } else {
      hsdma->run_ch0(*bus, ByteSink([](uint8_t) {}));
    }
  }
}

}  // namespace tavik
