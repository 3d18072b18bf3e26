// Times bench/wasm_dispatch's two builds in Chromium (bench/wasm_dispatch/run
// builds them): nanoseconds an instruction, the fastest of five runs of a loop
// of seven words taken 20 million times.
// Usage: node bench/wasm_dispatch/run.mjs ONE_LOOP.wasm TAIL_CALLS.wasm
import { readFileSync } from 'node:fs';
import { basename } from 'node:path';
import { launchBrowser } from '../../web/tests/browser.mjs';

const browser = await launchBrowser();
try {
  const page = await (await browser.newContext()).newPage();
  await page.goto('about:blank');
  for (const file of process.argv.slice(2)) {
    const bytes = Array.from(readFileSync(file));
    const ns = await page.evaluate(async (bytes) => {
      const imports = { env: { emscripten_notify_memory_growth() {} }, wasi_snapshot_preview1: { proc_exit() {} } };
      const { instance } = await WebAssembly.instantiate(new Uint8Array(bytes), imports);
      const run = instance.exports.run;
      const memory = new DataView(instance.exports.memory.buffer);
      // Vm at 256 KiB (r0-r15, nz x y, 1024 bytes of memory, then the code pointer); code 4 KiB above.
      const vm = 262144, code = vm + 4096, loops = 20000000;
      // add r2,r3; ld r4,[r5]; st r4,[r6]; sub r7,r2; add r8,1; sub r1,r9; back 7 if not zero; halt
      const words = [0x0230, 0x4450, 0x5460, 0x1720, 0x2881, 0x1190, 0x3007, 0x6000];
      words.forEach((w, i) => memory.setUint16(code + 2 * i, w, true));
      const set = (offset, v) => memory.setUint32(vm + offset, v, true);
      set(4 * 9, 1);
      set(4 * 5, 8);
      set(4 * 6, 16);
      set(64 + 12 + 1024, code);
      let best = Infinity;
      for (let k = 0; k < 5; ++k) {
        set(4 * 1, loops);
        const t0 = performance.now();
        run(vm, BigInt(7 * loops + 10));
        best = Math.min(best, performance.now() - t0);
      }
      return (best * 1e6) / (7 * loops);
    }, bytes);
    console.log(`${basename(file, '.wasm')}: ${ns.toFixed(2)} ns an instruction`);
  }
} finally {
  await browser.close();
}
