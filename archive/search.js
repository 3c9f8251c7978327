// The archive's search, from the folder alone: the words and the rows of the
// messages are script files beside this one, loaded by <script> elements on
// demand (a page opened from a folder may not fetch files). On the index of a
// tree of archives it searches each archive that the page links with its
// number of word files.
(function () {
  "use strict";
  var script = document.currentScript;
  var root = script.src.replace(/[^/]*$/, "").replace(/search\/$/, "");
  var blockRows = Number(script.dataset.block) || 500;
  var input = document.getElementById("search");
  var results = document.getElementById("results");
  var limit = 200;
  // Each archive searched: its folder from here, its word files, its name.
  var archives = Array.from(document.querySelectorAll("a[data-shards]")).map(function (a) {
    return { base: a.dataset.folder, shards: Number(a.dataset.shards) || 1,
             name: a.dataset.name, words: {}, rows: {} };
  });
  var tree = archives.length > 0;
  if (!tree) {
    archives = [{ base: "", shards: Number(script.dataset.shards) || 1, name: "",
                  words: {}, rows: {} }];
  }
  var waiting = {};

  // The files call these as they run: the script element that loads one
  // says whose it is.
  function owner() {
    var element = document.currentScript;
    return element && element.dataset.archive !== undefined
      ? archives[Number(element.dataset.archive)] : archives[0];
  }
  window.mailfolioWords = function (shard, text) {
    var map = new Map();
    text.split("\n").forEach(function (line) {
      var tab = line.indexOf("\t");
      if (tab > 0) map.set(line.slice(0, tab), line.slice(tab + 1));
    });
    var archive = owner();
    archive.words[shard] = map;
    done(archives.indexOf(archive) + "w" + shard);
  };
  window.mailfolioMessages = function (block, list) {
    var archive = owner();
    archive.rows[block] = list;
    done(archives.indexOf(archive) + "m" + block);
  };

  function done(key) {
    (waiting[key] || []).forEach(function (resolve) { resolve(); });
    delete waiting[key];
  }

  // Loads a file of an archive's search once; a file that is missing counts
  // as empty.
  function load(a, kind, number, file) {
    var archive = archives[a];
    if ((kind === "w" ? archive.words : archive.rows)[number]) return Promise.resolve();
    var key = a + kind + number;
    return new Promise(function (resolve) {
      if (waiting[key]) { waiting[key].push(resolve); return; }
      waiting[key] = [resolve];
      var element = document.createElement("script");
      element.dataset.archive = String(a);
      element.src = root + archive.base + "search/" + file;
      element.onerror = function () { done(key); };
      document.head.appendChild(element);
    });
  }

  var encoder = new TextEncoder();

  // A word as the archive folds it: decomposed, without marks, in upper and
  // then lower case, sharp s as "ss" and final sigma as sigma.
  function fold(text) {
    return text.normalize("NFKD").replace(/\p{M}/gu, "").toUpperCase().toLowerCase()
      .replace(/\u00df/g, "ss").replace(/\u03c2/g, "\u03c3");
  }

  // Scripts written without blanks, indexed by pairs of characters.
  var unspaced = /^[\p{Script=Han}\p{Script=Hiragana}\p{Script=Katakana}\u3005\u3006\u30fc]$/u;

  // A word cut to its first 40 bytes, as the archive indexes long words.
  function cut(word) {
    if (encoder.encode(word).length <= 40) return word;
    var out = "", size = 0;
    for (var ch of word) {
      size += encoder.encode(ch).length;
      if (size > 40) break;
      out += ch;
    }
    return out;
  }

  // The words of a folded run of letters and digits, as the archive indexes
  // them: spaced stretches whole, unspaced ones as each pair of neighbours.
  function words(part) {
    var out = [], chars = Array.from(part), run = "";
    for (var i = 0; i < chars.length;) {
      if (!unspaced.test(chars[i])) { run += chars[i++]; continue; }
      if (run) { out.push({ word: cut(run), spaced: true }); run = ""; }
      var end = i;
      while (end < chars.length && unspaced.test(chars[end])) end++;
      if (end - i === 1) out.push({ word: chars[i], spaced: false });
      for (var k = i; k + 1 < end; k++) out.push({ word: chars[k] + chars[k + 1], spaced: false });
      i = end;
    }
    if (run) out.push({ word: cut(run), spaced: true });
    return out;
  }

  // The query's words: {word, prefix}; a word of three letters or more with
  // "*" after it matches by prefix.
  function parse(query) {
    var list = [];
    var pieces = query.match(/[\p{L}\p{N}\p{M}]+\*?/gu) || [];
    pieces.forEach(function (piece) {
      var star = piece.endsWith("*");
      var parts = [];
      fold(star ? piece.slice(0, -1) : piece).split(/[^\p{L}\p{N}]+/u)
        .forEach(function (part) { if (part.length > 0) parts = parts.concat(words(part)); });
      parts.forEach(function (part, i) {
        var prefix = star && i === parts.length - 1 && part.spaced &&
          Array.from(part.word).length >= 3;
        list.push({ word: part.word, prefix: prefix });
      });
    });
    return list;
  }

  function shardOf(word, shards) {
    var bytes = encoder.encode(Array.from(word).slice(0, 3).join(""));
    var hash = 2166136261;
    for (var i = 0; i < bytes.length; i++) {
      hash ^= bytes[i];
      hash = Math.imul(hash, 16777619) >>> 0;
    }
    return hash % shards;
  }

  function places(text) {
    var list = [], at = 0;
    text.split(",").forEach(function (delta) {
      at += parseInt(delta, 36);
      list.push(at);
    });
    return list;
  }

  function union(lists) {
    var all = new Set();
    lists.forEach(function (list) { list.forEach(function (p) { all.add(p); }); });
    return Array.from(all).sort(function (a, b) { return a - b; });
  }

  function intersect(a, b) {
    var out = [], i = 0, j = 0;
    while (i < a.length && j < b.length) {
      if (a[i] === b[j]) { out.push(a[i]); i++; j++; }
      else if (a[i] < b[j]) i++;
      else j++;
    }
    return out;
  }

  // The places in archive a of the messages that hold every word, newest first.
  function matches(a, terms) {
    var archive = archives[a];
    var loads = terms.map(function (term) {
      var shard = shardOf(term.word, archive.shards);
      return load(a, "w", shard, "words-" + shard + ".js");
    });
    return Promise.all(loads).then(function () {
      var found = null;
      terms.forEach(function (term) {
        var map = archive.words[shardOf(term.word, archive.shards)] || new Map();
        var list;
        if (term.prefix) {
          var lists = [];
          map.forEach(function (text, word) {
            if (word.startsWith(term.word)) lists.push(places(text));
          });
          list = union(lists);
        } else {
          list = map.has(term.word) ? places(map.get(term.word)) : [];
        }
        found = found === null ? list : intersect(found, list);
      });
      return found || [];
    });
  }

  // The rows of the newest matches of every archive, newest first: each
  // archive's in its own order, the archives' merged by the dates shown
  // (one zone, so they sort as text), undated ones last.
  function newest(found) {
    var loads = [];
    found.forEach(function (places, a) {
      var blocks = new Set(places.slice(0, limit).map(function (p) {
        return Math.floor(p / blockRows);
      }));
      blocks.forEach(function (block) {
        loads.push(load(a, "m", block, "messages-" + block + ".js"));
      });
    });
    return Promise.all(loads).then(function () {
      var shown = [];
      found.forEach(function (places, a) {
        places.slice(0, limit).forEach(function (p) {
          var row = (archives[a].rows[Math.floor(p / blockRows)] || [])[p % blockRows];
          if (row) shown.push({ archive: a, row: row });
        });
      });
      if (tree) {
        shown.forEach(function (item, i) { item.order = i; });
        shown.sort(function (x, y) {
          var dx = x.row[1], dy = y.row[1];
          if (dx !== dy) return !dx ? 1 : !dy ? -1 : dx < dy ? 1 : -1;
          return x.order - y.order;
        });
      }
      return shown.slice(0, limit);
    });
  }

  function show(query, found) {
    var total = found.reduce(function (sum, places) { return sum + places.length; }, 0);
    return newest(found).then(function (shown) {
      if (input.value !== query) return;
      input.dataset.shown = query;
      results.textContent = "";
      var count = document.createElement("p");
      count.textContent = total === 0 ? "No message matches."
        : (total === 1 ? "1 message matches" : total + " messages match") +
          (total > limit ? "; the newest " + limit + " are shown." : ".");
      results.appendChild(count);
      if (shown.length === 0) return;
      var list = document.createElement("ol");
      shown.forEach(function (item) {
        var row = item.row, archive = archives[item.archive];
        var entry = document.createElement("li");
        var date = document.createElement("span");
        date.className = "d";
        date.textContent = row[1];
        var sender = document.createElement("bdi");
        sender.textContent = row[2];
        var link = document.createElement("a");
        link.href = archive.base + "File" + row[0] + ".htm";
        link.dir = "auto";
        link.textContent = row[3] || "(no subject)";
        if (tree) {
          var where = document.createElement("bdi");
          where.className = "f";
          where.textContent = archive.name;
          entry.append(where, " ");
        }
        entry.append(date, " ", sender, " ", link);
        if (row[4]) {
          // The mark of a message with attachments, as the lists have it.
          var mark = document.createElement("span");
          mark.className = "a";
          mark.title = "with attachments";
          var words = document.createElement("span");
          words.textContent = "with attachments";
          mark.appendChild(words);
          entry.append(" ", mark);
        }
        list.appendChild(entry);
      });
      results.appendChild(list);
    });
  }

  var timer = 0;
  function search() {
    clearTimeout(timer);
    var query = input.value;
    var terms = parse(query);
    if (terms.length === 0) { results.textContent = ""; return; }
    Promise.all(archives.map(function (archive, a) { return matches(a, terms); }))
      .then(function (found) { return show(query, found); });
  }
  input.addEventListener("input", function () {
    clearTimeout(timer);
    timer = setTimeout(search, 200);
  });
  input.addEventListener("keydown", function (event) {
    if (event.key === "Enter") { event.preventDefault(); search(); }
  });
  if (input.value) search();
})();
