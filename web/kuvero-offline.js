// The page kept for offline play: a service worker (service-worker.js,
// made at build time) keeps every file of the site. Browsers allow one on
// HTTPS and on http://localhost and http://127.0.0.1 only; elsewhere the
// page plays from the network as before.
'use strict';

(function () {
  const local = ['localhost', '127.0.0.1', '[::1]'].includes(location.hostname);
  if (!('serviceWorker' in navigator) || !window.isSecureContext || (location.protocol !== 'https:' && !local)) return;
  // Once the game's first picture is on the canvas (kuvero-page.js), so
  // that the worker's fetches of the whole site do not hold it up.
  window.kuvero.afterFirstPicture(() => {
    // A site kept already asks the server for a new build at each visit.
    navigator.serviceWorker.register('service-worker.js').then((r) => r.update())
      .catch((e) => console.log('No offline play: ' + e.message));
  });
})();
