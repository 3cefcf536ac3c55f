// The page's hall of fame: "Send to the hall of fame" after a game that put
// its name into the table, and the "Hall of fame" panel with the best of
// each mode, each with "Watch". The hall is the one in the page's address
// (#hall=URL), else the one the site is built with (hall-config.js), else
// the last one an address named; with none, all of this stays hidden, and
// nothing is ever sent but by the button.
// Names come from other people: they are only ever set as text.
'use strict';

(function () {
  const params = new URLSearchParams(location.hash.slice(1));
  const configured = (window.kuveroHallConfig && window.kuveroHallConfig.url) || '';
  // A hall named in the address is kept for the next visit to a page that
  // names none, where the site is built with none of its own.
  const hallItem = 'kuvero.hall';
  let kept = '';
  try { kept = localStorage.getItem(hallItem) || ''; } catch (e) { /* none kept */ }
  const hall = (params.get('hall') || configured || kept).replace(/\/+$/, '');
  if (params.get('hall') && /^https?:\/\//.test(hall)) {
    try { localStorage.setItem(hallItem, hall); } catch (e) { /* kept for this page only */ }
  }
  const modes = [['normal', 'Normal'], ['slow', 'Slow'], ['tactics', 'Tactics'], ['tactics2', 'Tactics II']];
  const sendButton = document.getElementById('hall-send');
  const openButton = document.getElementById('hall-open');
  const panel = document.getElementById('hall-panel');
  const lists = document.getElementById('hall-lists');
  const note = document.getElementById('hall-note');
  // What the page and the tests can read.
  window.kuveroHall = { url: hall, entries: 0, answer: null, tableEntry() {} };
  if (!/^https?:\/\//.test(hall)) return;

  openButton.hidden = false;
  window.kuveroHall.tableEntry = () => {
    window.kuveroHall.entries++;
    sendButton.hidden = false;
    sendButton.disabled = false;
  };

  function say(text) { note.textContent = text; }

  // The demo this page holds: the one it plays, or the games played here.
  function demoBytes() {
    for (const file of ['/play.demo', '/game.demo']) {
      try { return Module.FS.readFile(file); } catch (e) { /* not this one */ }
    }
    return null;
  }

  async function send() {
    const bytes = demoBytes();
    if (!bytes) { say('Nothing to send: no game has been recorded.'); return; }
    sendButton.disabled = true;
    panel.hidden = false;
    say('Sending\u2026');
    try {
      const reply = await fetch(hall + '/api/games', { method: 'POST', headers: { 'Content-Type': 'text/plain' },
                                                       body: bytes });
      const answer = await reply.json();
      window.kuveroHall.answer = { status: reply.status, body: answer };
      if (!reply.ok) {
        say('The hall did not take it: ' + (answer.error || reply.status));
        sendButton.disabled = false;
        return;
      }
      const games = answer.games.map((g) => g.mode + ' ' + g.score + ' ' + g.name + ' (rank ' + g.rank + ')');
      say((reply.status === 201 ? 'In the hall of fame: ' : 'Already in the hall of fame: ') + games.join(', '));
      sendButton.hidden = true;
      await refresh();
    } catch (e) {
      say('The hall did not answer: ' + e.message);
      sendButton.disabled = false;
    }
  }

  function watch(id) {
    const demo = hall + '/api/games/' + encodeURIComponent(id) + '/demo';
    location.hash = 'demo=' + encodeURIComponent(demo) + (params.has('hall') ? '&hall=' + encodeURIComponent(hall) : '');
    location.reload();
  }

  async function refresh() {
    const sections = await Promise.all(modes.map(async ([mode, title]) => {
      const section = document.createElement('section');
      const heading = document.createElement('h3');
      heading.textContent = title;
      section.appendChild(heading);
      try {
        const reply = await fetch(hall + '/api/hall?mode=' + mode + '&limit=10');
        const list = await reply.json();
        if (!reply.ok) throw new Error(list.error || String(reply.status));
        const ol = document.createElement('ol');
        for (const e of list.entries) {
          const li = document.createElement('li');
          li.dataset.id = String(e.id);
          const score = document.createElement('span');
          score.className = 'hall-score';
          score.textContent = String(e.score);
          const name = document.createElement('span');
          name.className = 'hall-name';
          name.textContent = e.name;
          const button = document.createElement('button');
          button.textContent = 'Watch';
          button.addEventListener('click', () => watch(e.id));
          li.append(score, ' ', name, ' ', button);
          ol.appendChild(li);
        }
        if (!list.entries.length) {
          const none = document.createElement('p');
          none.textContent = 'No games yet.';
          section.appendChild(none);
        }
        section.appendChild(ol);
      } catch (e) {
        const p = document.createElement('p');
        p.textContent = 'Cannot read the list: ' + e.message;
        section.appendChild(p);
      }
      return section;
    }));
    lists.replaceChildren(...sections);
    window.kuveroHall.shown = true;
  }

  sendButton.addEventListener('click', send);
  openButton.addEventListener('click', () => {
    panel.hidden = !panel.hidden;
    if (!panel.hidden) refresh();
  });
  document.getElementById('hall-close').addEventListener('click', () => {
    panel.hidden = true;
    document.getElementById('view').focus();
  });
})();
