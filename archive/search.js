// The archive's search, from the folder alone: the words and the rows of the
// messages are script files beside this one, loaded by <script> elements on
// demand (a page opened from a folder may not fetch files).
(function () {
  "use strict";
  var script = document.currentScript;
  var folder = script.src.replace(/[^/]*$/, "");
  var shards = Number(script.dataset.shards) || 1;
  var blockRows = Number(script.dataset.block) || 500;
  var input = document.getElementById("search");
  var results = document.getElementById("results");
  var limit = 200;
  var words = {}, rows = {}, waiting = {};

  window.mailfolioWords = function (shard, text) {
    var map = new Map();
    text.split("\n").forEach(function (line) {
      var tab = line.indexOf("\t");
      if (tab > 0) map.set(line.slice(0, tab), line.slice(tab + 1));
    });
    words[shard] = map;
    done("w" + shard);
  };
  window.mailfolioMessages = function (block, list) {
    rows[block] = list;
    done("m" + block);
  };

  function done(key) {
    (waiting[key] || []).forEach(function (resolve) { resolve(); });
    delete waiting[key];
  }

  // Loads a file of the search once; a file that is missing counts as empty.
  function load(key, file, have) {
    if (have()) return Promise.resolve();
    return new Promise(function (resolve) {
      if (waiting[key]) { waiting[key].push(resolve); return; }
      waiting[key] = [resolve];
      var element = document.createElement("script");
      element.src = folder + file;
      element.onerror = function () { done(key); };
      document.head.appendChild(element);
    });
  }

  // A word as the archive folds it: decomposed, without marks, in one case.
  function fold(text) {
    return text.normalize("NFKD").replace(/\p{M}/gu, "").toUpperCase().toLowerCase()
      .replace(/\u03c2/g, "\u03c3");
  }

  // The query's words: {word, prefix}; a word of three letters or more with
  // "*" after it matches by prefix.
  function parse(query) {
    var list = [];
    var pieces = query.match(/[\p{L}\p{N}\p{M}]+\*?/gu) || [];
    pieces.forEach(function (piece) {
      var star = piece.endsWith("*");
      var parts = fold(star ? piece.slice(0, -1) : piece).split(/[^\p{L}\p{N}]+/u)
        .filter(function (part) { return part.length > 0; });
      parts.forEach(function (part, i) {
        var prefix = star && i === parts.length - 1 && Array.from(part).length >= 3;
        list.push({ word: part, prefix: prefix });
      });
    });
    return list;
  }

  var encoder = new TextEncoder();
  function shardOf(word) {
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

  // The places of the messages that hold every word, newest first.
  function matches(terms) {
    var loads = terms.map(function (term) {
      var shard = shardOf(term.word);
      return load("w" + shard, "words-" + shard + ".js", function () { return words[shard]; });
    });
    return Promise.all(loads).then(function () {
      var found = null;
      terms.forEach(function (term) {
        var map = words[shardOf(term.word)] || new Map();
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

  function show(query, found) {
    var shown = found.slice(0, limit);
    var blocks = Array.from(new Set(shown.map(function (p) { return Math.floor(p / blockRows); })));
    return Promise.all(blocks.map(function (block) {
      return load("m" + block, "messages-" + block + ".js", function () { return rows[block]; });
    })).then(function () {
      if (input.value !== query) return;
      input.dataset.shown = query;
      results.textContent = "";
      var count = document.createElement("p");
      count.textContent = found.length === 0 ? "No message matches."
        : (found.length === 1 ? "1 message matches" : found.length + " messages match") +
          (found.length > limit ? "; the newest " + limit + " are shown." : ".");
      results.appendChild(count);
      if (shown.length === 0) return;
      var list = document.createElement("ol");
      shown.forEach(function (p) {
        var row = (rows[Math.floor(p / blockRows)] || [])[p % blockRows];
        if (!row) return;
        var item = document.createElement("li");
        var date = document.createElement("span");
        date.className = "d";
        date.textContent = row[1];
        var sender = document.createElement("bdi");
        sender.textContent = row[2];
        var link = document.createElement("a");
        link.href = "File" + row[0] + ".htm";
        link.dir = "auto";
        link.textContent = row[3] || "(no subject)";
        item.append(date, " ", sender, " ", link);
        list.appendChild(item);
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
    matches(terms).then(function (found) { return show(query, found); });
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
