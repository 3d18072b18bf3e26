// The adapter between the frontend's callbacks and the Machine.
#include "core/libretro_core.h"

#include "core/fixed_time.h"

namespace tavik {

// The frontend reads rows until one has a null description, so the last row must stay last.
const retro_input_descriptor kInputDescriptors[] = {
    {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_UP, "D-Pad Up"},
    {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_DOWN, "D-Pad Down"},
    {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_LEFT, "D-Pad Left"},
    {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_RIGHT, "D-Pad Right"},
    {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_A, "A Button"},
    {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_B, "B Button"},
    {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_START, "Start"},
    {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_SELECT, "Select"},
    {0, 0, 0, 0, nullptr},
};

void LibretroCore::set_environment(retro_environment_t cb) {
  environ_cb = cb;
  // The callback has to be stored first, since negotiate_options sends its requests through
  // environ_cb.
  negotiate_options();
}

void LibretroCore::init() {
  if (environ_cb) {
    // run hands over 16-bit RGB565 pixels, whereas libretro assumes 0RGB1555 unless told
    // otherwise.
    unsigned format = RETRO_PIXEL_FORMAT_RGB565;
    environ_cb(RETRO_ENVIRONMENT_SET_PIXEL_FORMAT, &format);
  }
}

bool LibretroCore::load_game(const retro_game_info* game) {
  if (!game || !game->data || game->size == 0) return false;
  if (!machine.load(static_cast<const uint8_t*>(game->data), game->size)) return false;
  pin_clock_from_environment(machine);
  if (environ_cb) {
    environ_cb(RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS, const_cast<retro_input_descriptor*>(kInputDescriptors));
    // Reading the options here puts the chosen values in force before the first frame; later
    // changes are picked up in run.
    read_options();
  }
  return true;
}

void LibretroCore::unload_game() { machine.unload(); }

void LibretroCore::run() {
  if (!machine.loaded()) return;
  // Polling comes before poll_buttons, because libretro refreshes the state that input_state_cb
  // reports when it is polled.
  if (input_poll_cb) input_poll_cb();
  if (environ_cb) {
    bool updated = false;
    // Both tests matter: the return value says the frontend answered the query, and the flag says
    // that an option changed. Rereading before run_frame lets the change apply to this very frame.
    if (environ_cb(RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE, &updated) && updated) read_options();
  }
  machine.run_frame(poll_buttons());
  // The last argument is the pitch in bytes, not pixels: two bytes for each pixel of a row.
  if (video_cb)
    video_cb(machine.frame_rgb565.data(), kScreenWidth, kScreenHeight, kScreenWidth * sizeof(uint16_t));
  if (audio_batch_cb) {
    // The count is in stereo frames, as the batch callback expects, so one frame stands for a left
    // and a right sample.
    const uint32_t frames = machine.take_frame_audio();
    audio_batch_cb(machine.audio_stereo.data(), frames);
  }
}

uint8_t LibretroCore::poll_buttons() const {
  if (!input_state_cb) return 0;
  auto pressed = [this](unsigned id) { return input_state_cb(0, RETRO_DEVICE_JOYPAD, 0, id) != 0; };
  // Here a set bit means pressed, so 0 is an idle pad, also when there is no input callback.
  uint8_t b = 0;
  if (pressed(RETRO_DEVICE_ID_JOYPAD_RIGHT)) b |= kButtonRight;
  if (pressed(RETRO_DEVICE_ID_JOYPAD_LEFT)) b |= kButtonLeft;
  if (pressed(RETRO_DEVICE_ID_JOYPAD_DOWN)) b |= kButtonDown;
  if (pressed(RETRO_DEVICE_ID_JOYPAD_UP)) b |= kButtonUp;
  if (pressed(swap_ab ? RETRO_DEVICE_ID_JOYPAD_A : RETRO_DEVICE_ID_JOYPAD_B)) b |= kButtonB;
  if (pressed(swap_ab ? RETRO_DEVICE_ID_JOYPAD_B : RETRO_DEVICE_ID_JOYPAD_A)) b |= kButtonA;
  if (pressed(RETRO_DEVICE_ID_JOYPAD_SELECT)) b |= kButtonSelect;
  if (pressed(RETRO_DEVICE_ID_JOYPAD_START)) b |= kButtonStart;
  return b;
}

void* LibretroCore::memory_data(unsigned id) {
  // An empty vector's data() need not be null, so the empty case is tested explicitly to agree
  // with the size of 0 from memory_size. The pointer goes stale if save_ram is reallocated.
  if (id != RETRO_MEMORY_SAVE_RAM || machine.save_ram.empty()) return nullptr;
  return machine.save_ram.data();
}

size_t LibretroCore::memory_size(unsigned id) const {
  return id == RETRO_MEMORY_SAVE_RAM ? machine.save_ram.size() : 0;
}

}  // namespace tavik
