// The page's side of the render worker (render-worker.js): requests by id,
// each answered once, progress on the way, and a fresh worker when one is
// stopped or dies.

export class RenderClient {
  #worker = null;
  #nextId = 1;
  #pending = new Map();

  constructor() {
    this.#start();
  }

  #start() {
    const worker = new Worker(new URL('./render-worker.js', import.meta.url), { type: 'module' });
    worker.onmessage = ({ data }) => {
      const request = this.#pending.get(data.id);
      if (!request) return;
      if (data.type === 'progress') {
        request.onProgress?.(data.done, data.total);
        return;
      }
      this.#pending.delete(data.id);
      if (data.type === 'failed') request.reject(data);
      else request.resolve(data);
    };
    worker.onerror = (event) => {
      event.preventDefault();
      this.#rejectAll({ memory: false, message: event.message || 'the worker stopped' });
      this.#start();
    };
    this.#worker = worker;
  }

  #rejectAll(failure) {
    for (const [, request] of this.#pending) request.reject(failure);
    this.#pending.clear();
  }

  // Sends one request ('explain', 'size' or 'render') for the score's bytes;
  // resolves with the worker's answer, rejects with its failure ({ memory,
  // message }, or { cancelled: true } when the worker is restarted).
  ask(type, score, onProgress) {
    const id = this.#nextId++;
    return new Promise((resolve, reject) => {
      this.#pending.set(id, { resolve, reject, onProgress });
      this.#worker.postMessage({ id, type, score });
    });
  }

  // Ends the worker, and with it whatever it was doing, and starts a new one:
  // the way to stop a render and to give a grown memory back.
  restart() {
    this.#worker.terminate();
    this.#rejectAll({ cancelled: true });
    this.#start();
  }
}
