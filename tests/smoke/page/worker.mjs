// A module worker started from a file of the page's own origin, as the PDF preview starts its worker.
self.onmessage = (event) => self.postMessage({ answer: `${event.data}-pong`, origin: self.location.origin });
