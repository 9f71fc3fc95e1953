// The roster's conversion, in a worker started from the page with the core's
// script before this one. Reads the File in slices, sends the result back in
// parts, and tells how far it has read.
'use strict';
self.onmessage = (event) => {
  const {file, column, date, sliceBytes} = event.data;
  const reader = new FileReaderSync();
  let offset = 0;
  let slice = new Uint8Array(0);
  let sliceAt = 0;
  let pending = [];
  let pendingBytes = 0;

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

  PerminaCore({
    // Fills `target` from the file; the count, 0 at the end, -1 on failure.
    readRoster(target) {
      if (sliceAt === slice.length) {
        if (offset >= file.size) return 0;
        try {
          slice = new Uint8Array(reader.readAsArrayBuffer(file.slice(offset, offset + sliceBytes)));
        } catch (e) {
          return -1;
        }
        if (slice.length === 0) return 0;
        sliceAt = 0;
        offset += slice.length;
        self.postMessage({type: 'progress', read: offset, size: file.size});
      }
      const n = Math.min(target.length, slice.length - sliceAt);
      target.set(slice.subarray(sliceAt, sliceAt + n));
      sliceAt += n;
      return n;
    },
    writeResult(bytes) {
      pending.push(bytes.slice());
      pendingBytes += bytes.length;
      if (pendingBytes >= sliceBytes) send();
    },
  }).then((core) => {
    const convert = core.cwrap('permina_convert', 'string', ['number', 'number', 'number', 'number', 'number']);
    // On the heap, not cwrap's stack: a pasted column text may be long.
    const onHeap = (text) => {
      const size = core.lengthBytesUTF8(text) + 1;
      const at = core._malloc(size);
      core.stringToUTF8(text, at, size);
      return at;
    };
    const name = onHeap(file.name);
    const heading = onHeap(column);
    const result = JSON.parse(convert(name, heading, date[0], date[1], date[2]));
    core._free(name);
    core._free(heading);
    send();
    self.postMessage({type: 'done', result});
  });
};
