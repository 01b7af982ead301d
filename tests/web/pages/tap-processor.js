// A recorder for the demo page's live check: input 0 gets what the demo
// feeds into MorvoxNode, input 1 what the node gives out, both mixed to one
// channel as the node mixes its own input. Each render quantum both are
// appended; a message on the port answers with everything recorded.
class TapProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const frames = options.processorOptions.frames;
    this.recorded = [new Float32Array(frames), new Float32Array(frames)];
    this.at = 0;
    this.port.onmessage = () => {
      const [input, output] = this.recorded.map((samples) => samples.slice(0, this.at));
      this.port.postMessage({ input, output }, [input.buffer, output.buffer]);
    };
  }

  process(inputs, outputs) {
    const n = outputs[0][0].length;
    if (this.at + n <= this.recorded[0].length) {
      for (let i = 0; i < 2; ++i) if (inputs[i][0]) this.recorded[i].set(inputs[i][0], this.at);
      this.at += n;
    }
    return true;
  }
}

registerProcessor('tap', TapProcessor);
