#include "tools/dbg/io_names.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <map>

#include "memory/bcu_area_ctrl.h"
#include "memory/bus.h"
#include "peripherals/clock_control.h"
#include "peripherals/clock_timer.h"
#include "peripherals/hsdma.h"
#include "peripherals/interrupt_controller.h"
#include "peripherals/sif3.h"
#include "peripherals/timer16.h"
#include "peripherals/timer8.h"
#include "peripherals/watchdog.h"

namespace {

const std::map<std::string, uint32_t>& names() {
  static const std::map<std::string, uint32_t> table = [] {
    std::map<std::string, uint32_t> t;
    for (uint32_t n = 0; n < 6; ++n) {
      const uint32_t b = Timer16bit::kBase + 8 * n;
      t[fmt::format("T16_CRA{}", n)] = b;
      t[fmt::format("T16_CRB{}", n)] = b + 2;
      t[fmt::format("T16_TC{}", n)] = b + 4;
      t[fmt::format("T16_CTL{}", n)] = b + 6;
    }
    for (uint32_t n = 0; n < 4; ++n) {
      t[fmt::format("T8_CTL{}", n)] = Timer8bit::kBase + 4 * n;
      t[fmt::format("T8_TC{}", n)] = Timer8bit::kBase + 4 * n + 2;
    }
    static const char* const kDma[] = {"CNT_LO", "CNT_HI", "SRC_LO", "SRC_HI",
                                       "DST_LO", "DST_HI", "EN",     "TRIG"};
    for (uint32_t c = 0; c < 4; ++c)
      for (uint32_t i = 0; i < 8; ++i)
        t[fmt::format("HSDMA{}_{}", c, kDma[i])] = Hsdma::kBase + Hsdma::kChannelStride * c + 2 * i;
    const uint32_t itc = InterruptController::kBase;
    for (uint32_t i = 0; i < InterruptController::kPriorityEnd / 2; ++i) t[fmt::format("ITC_PRI{}", i)] = itc + 2 * i;
    for (uint32_t i = 0; i < 4; ++i) {
      t[fmt::format("ITC_EN{}", i)] = itc + InterruptController::kEnableBegin + 2 * i;
      t[fmt::format("ITC_FLAG{}", i)] = itc + InterruptController::kFlagBegin + 2 * i;
    }
    t["ITC_MODE"] = itc + InterruptController::kFlagMode - 1;
    t["CT_CTL"] = ClockTimer::kBase;
    t["CT_DIV"] = ClockTimer::kBase + 2;
    t["CT_SEC_MIN"] = ClockTimer::kBase + 4;
    t["CT_HOUR_DAY"] = ClockTimer::kBase + 6;
    t["CT_DAY_HI"] = ClockTimer::kBase + 8;
    t["CT_ALARM"] = ClockTimer::kBase + 10;
    t["WDT"] = WatchdogTimer::kBase;
    t["SIF3_TXD"] = Sif3::kTxData;
    t["SIF3_STATUS"] = Sif3::kStatus;
    t["SIF3_CTL"] = Sif3::kControl;
    t["CLK_POWER"] = ClockControl::kPowerControl;
    t["BCU_FLASH"] = BcuAreaCtrl::kFlashAreaReg;
    t["BCU_SRAM"] = BcuAreaCtrl::kSramAreaReg;
    t["TTBR_LO"] = BcuAreaCtrl::kTrapBaseLow;
    t["TTBR_HI"] = BcuAreaCtrl::kTrapBaseHigh;
    return t;
  }();
  return table;
}

}  // namespace

std::optional<uint32_t> io_register_address(const std::string& name) {
  std::string upper = name;
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  const auto it = names().find(upper);
  if (it == names().end()) return std::nullopt;
  return it->second;
}

std::string io_register_name(uint32_t address) {
  const uint32_t a = Bus::io_canonical(address & kAddressMask) & ~1u;
  for (const auto& [name, at] : names()) {
    if (at == a) return name;
  }
  return "";
}
