// The roster's conversion, in a worker started from the page with the core's
// script before this one. The page's main thread reads the File in slices and
// hands each over (a transferred ArrayBuffer): a worker started from a blob:
// URL may not read a File itself in every engine (WebKit refuses it for a
// page opened from a file). The worker asks for the next slice as it starts
// on one, so at most two are held. It sends the result back in parts and
// tells how far it has read.
'use strict';
self.onmessage = (event) => {
  const {name, size, column, date, sliceBytes} = event.data;
  let read = 0;
  let slice = new Uint8Array(0);
  let sliceAt = 0;
  let next = null;      // the slice that has come ahead of its use, or null when it fails
  let nextCome = false;
  let asked = false;
  let waiting = null;   // the core's delivery, while it waits for a slice
  let pending = [];
  let pendingBytes = 0;

  function ask() {
    if (asked || read >= size) return;
    asked = true;
    self.postMessage({type: 'read'});
  }

  // Delivers what the core asked for from the present slice, taking the
  // slice that has come when that is used up; false when none has come yet.
  function deliver(want, to) {
    if (sliceAt === slice.length) {
      if (read >= size) {
        to(new Uint8Array(0));
        return true;
      }
      if (!nextCome) return false;
      nextCome = false;
      if (next === null) {
        to(null);
        return true;
      }
      slice = next;
      next = null;
      sliceAt = 0;
      // A file that has shrunk since it was chosen ends here.
      read = slice.length === 0 ? size : read + slice.length;
      self.postMessage({type: 'progress', read: Math.min(read, size), size});
      ask();
    }
    // Moved on before `to`, which may run the core on into the next read.
    const at = sliceAt;
    sliceAt = Math.min(sliceAt + want, slice.length);
    to(slice.subarray(at, sliceAt));
    return true;
  }

  self.onmessage = (message) => {
    asked = false;
    next = message.data.failed ? null : new Uint8Array(message.data.bytes);
    nextCome = true;
    // The delivery wakes the core, which runs on until it waits again: the
    // wait is cleared before, not after.
    const core = waiting;
    waiting = null;
    if (core && !deliver(...core)) waiting = core;
  };

  function send() {
    if (pendingBytes === 0) return;
    const bytes = new Uint8Array(pendingBytes);
    let at = 0;
    for (const part of pending) {
      bytes.set(part, at);
      at += part.length;
    }
    pending = [];
    pendingBytes = 0;
    self.postMessage({type: 'output', bytes}, [bytes.buffer]);
  }

  ask();
  PerminaCore({
    // Gives the core at most `want` bytes (none at the end, null on failure),
    // now or once the main thread's slice has come.
    readRoster(want, to) {
      if (!deliver(want, to)) waiting = [want, to];
    },
    writeResult(bytes) {
      pending.push(bytes.slice());
      pendingBytes += bytes.length;
      if (pendingBytes >= sliceBytes) send();
    },
  }).then((core) => {
    const convert = core.cwrap('permina_convert', 'string', ['number', 'number', 'number', 'number', 'number', 'number'],
                               {async: true});
    // On the heap, not cwrap's stack: a pasted column text may be long.
    const onHeap = (text) => {
      const bytes = core.lengthBytesUTF8(text) + 1;
      const at = core._malloc(bytes);
      core.stringToUTF8(text, at, bytes);
      return at;
    };
    const fileName = onHeap(name);
    const heading = onHeap(column);
    return convert(fileName, heading, size, date[0], date[1], date[2]).then((json) => {
      core._free(fileName);
      core._free(heading);
      send();
      self.postMessage({type: 'done', result: JSON.parse(json)});
    });
  }).catch((error) => {
    // The core stopped (out of memory, say): the page says so rather than wait.
    self.postMessage({type: 'failed', reason: String(error && error.message || error)});
  });
};
