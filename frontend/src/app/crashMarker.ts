// After the page's process ended without it, the shell loads the page again with a marker in its address.

const crashMarker = "after-crash";

/** Whether this load of the page follows a crash of the page's process. Takes the marker off the address, so that
 * a later reload starts as usual. */
export function takeCrashMarker(): boolean {
  const address = new URL(window.location.href);
  if (!address.searchParams.has(crashMarker)) return false;
  address.searchParams.delete(crashMarker);
  window.history.replaceState(window.history.state, "", `${address.pathname}${address.search}${address.hash}`);
  return true;
}
