// The speaker's samples, made by the game's synthesizer, played as they
// come: a queue of blocks from the page, silence when it runs dry.
class SpeakerProcessor extends AudioWorkletProcessor {
  // options.processorOptions.samples, if given, is queued from the start
  // (an offline rendering, which must not wait for a message).
  constructor(options) {
    super();
    this.blocks = [];
    this.offset = 0;
    this.queued = 0;
    const first = options && options.processorOptions && options.processorOptions.samples;
    if (first) { this.blocks.push(first); this.queued = first.length; }
    this.port.onmessage = (e) => {
      // 'clear': the samples queued are no longer wanted (silence that the
      // sound stopped in, before the next tone).
      if (e.data === 'clear') { this.blocks = []; this.offset = 0; this.queued = 0; return; }
      this.blocks.push(e.data);
      this.queued += e.data.length;
      // A page that fell far behind (throttled, stalled) catches up.
      while (this.queued > sampleRate / 2 && this.blocks.length > 1) {
        this.queued -= this.blocks[0].length - this.offset;
        this.blocks.shift();
        this.offset = 0;
      }
    };
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    let i = 0;
    while (i < out.length && this.blocks.length) {
      const block = this.blocks[0];
      const n = Math.min(out.length - i, block.length - this.offset);
      out.set(block.subarray(this.offset, this.offset + n), i);
      i += n;
      this.offset += n;
      this.queued -= n;
      if (this.offset === block.length) { this.blocks.shift(); this.offset = 0; }
    }
    out.fill(0, i);
    return true;
  }
}
registerProcessor('speaker', SpeakerProcessor);
