// The AudioWorklet processor of MorvoxNode, written by hand: it runs in the
// worklet's global scope, which has no fetch and no TextDecoder, so it gets
// the engine already compiled (a WebAssembly.Module, in processorOptions)
// and instantiates it synchronously. Each processor owns one instance of
// the module, which holds one engine and two sample buffers in its memory.
//
// Nothing in process() allocates or throws: the buffers are views made
// once, and a processor whose engine could not be built outputs silence
// (it reports why once, through its port, from the constructor).

const kProgramCount = 8;

class MorvoxProcessor extends AudioWorkletProcessor {
  // The program as a k-rate parameter: Web Audio reads its value once at
  // the start of each render quantum, so a change made between two quanta
  // (node.program, or automation at a quantum's time) is what the engine
  // gets before that quantum, as a host's program change before a block.
  static get parameterDescriptors() {
    return [{ name: 'program', defaultValue: 0, minValue: 0, maxValue: kProgramCount - 1, automationRate: 'k-rate' }];
  }

  constructor(options) {
    super();
    this.engine = null;
    try {
      const { module, program } = options.processorOptions;
      const { exports } = new WebAssembly.Instance(module, {});
      exports._initialize();
      if (!exports.morvox_init(program)) throw new RangeError(`program ${program} out of range`);
      const memory = exports.memory.buffer;
      this.maxBlock = exports.morvox_max_block();
      this.input = new Float32Array(memory, exports.morvox_input(), this.maxBlock);
      this.output = new Float32Array(memory, exports.morvox_output(), this.maxBlock);
      this.setProgram = exports.morvox_set_program;
      this.run = exports.morvox_process;
      this.engine = exports;
    } catch (error) {
      this.port.postMessage({ type: 'error', message: `morvox-web: the engine could not start: ${error}` });
    }
  }

  process(inputs, outputs, parameters) {
    const output = outputs[0][0];
    if (!output) return true;
    if (!this.engine) {
      output.fill(0);
      return true;
    }
    // Rounded and clamped: the parameter may be automated or driven by a
    // signal; NaN keeps the program playing. The engine starts a program
    // only when it differs from the one handed on last.
    const value = parameters.program[0];
    if (value === value) this.setProgram(Math.min(kProgramCount - 1, Math.max(0, Math.round(value))));
    // One mono input (the node mixes down to one channel); no connection
    // is silence.
    const input = inputs[0][0];
    for (let start = 0; start < output.length; start += this.maxBlock) {
      const n = Math.min(this.maxBlock, output.length - start);
      if (input) this.input.set(input.subarray(start, start + n));
      else this.input.fill(0, 0, n);
      this.run(n);
      output.set(this.output.subarray(0, n), start);
    }
    return true;
  }
}

registerProcessor('morvox', MorvoxProcessor);
