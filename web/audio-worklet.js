// The player's sound output: a small queue of the core's stereo samples, played
// at the context's rate (32 kHz; the browser resamples for the device).
// Chunks arrive from the page after every emulated frame. Playback starts once
// a few frames are queued, so that the steady state never runs dry; a queue
// that grows past its limit (the page ran ahead) loses its oldest samples.
class TavikSound extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const o = options.processorOptions || {};
    this.startAt = o.startAt || 1600;   // stereo frames queued before playing (50 ms)
    this.limit = o.limit || 6400;       // most stereo frames kept queued (200 ms)
    this.chunks = [];                   // Float32Array, interleaved left/right
    this.offset = 0;                    // read position in chunks[0], in samples
    this.queued = 0;                    // stereo frames queued
    this.playing = false;
    this.received = 0;                  // stereo frames received in all
    this.peak = 0;                      // largest magnitude received
    this.underruns = 0;
    this.port.onmessage = (e) => {
      const d = e.data;
      if (d instanceof Float32Array) {
        this.chunks.push(d);
        this.queued += d.length / 2;
        this.received += d.length / 2;
        for (let i = 0; i < d.length; ++i) if (Math.abs(d[i]) > this.peak) this.peak = Math.abs(d[i]);
        while (this.queued > this.limit) this.dropOldest();
      } else if (d === 'clear') {
        this.chunks = []; this.offset = 0; this.queued = 0; this.playing = false;
      } else if (d === 'stats') {
        this.port.postMessage({ received: this.received, peak: this.peak, queued: this.queued,
                                underruns: this.underruns, rate: sampleRate });
      }
    };
  }

  dropOldest() {
    const c = this.chunks.shift();
    this.queued -= (c.length - this.offset) / 2;
    this.offset = 0;
  }

  process(inputs, outputs) {
    const out = outputs[0];
    const left = out[0], right = out[1] || out[0];
    if (!this.playing && this.queued >= this.startAt) this.playing = true;
    let i = 0;
    if (this.playing) {
      while (i < left.length && this.chunks.length) {
        const c = this.chunks[0];
        left[i] = c[this.offset];
        right[i] = c[this.offset + 1];
        ++i;
        this.offset += 2;
        --this.queued;
        if (this.offset >= c.length) { this.chunks.shift(); this.offset = 0; }
      }
      if (i < left.length) { this.playing = false; ++this.underruns; }
    }
    for (; i < left.length; ++i) { left[i] = 0; right[i] = 0; }
    return true;
  }
}
registerProcessor('tavik-sound', TavikSound);
