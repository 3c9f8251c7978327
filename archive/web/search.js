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
  // Each archive searched: its folder from here, its word files, its name.
  var archives = Array.from(document.querySelectorAll("a[data-shards]")).map(function (a) {
    return { base: a.dataset.folder, shards: Number(a.dataset.shards) || 1,
             name: a.dataset.name, words: {}, rows: {}, texts: {} };
  });
  var tree = archives.length > 0;
  if (!tree) {
    archives = [{ base: "", shards: Number(script.dataset.shards) || 1, name: "",
                  words: {}, rows: {}, texts: {} }];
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
  // A block's texts: the pieces between their blanks, each once, and each
  // text as a character for each of its pieces (see textOf).
  window.mailfolioText = function (block, pieces, list) {
    var archive = owner();
    archive.texts[block] = { pieces: pieces.split(" "), list: list };
    done(archives.indexOf(archive) + "x" + block);
  };
  // The piece that a character of a text stands for: first the ASCII
  // characters a script string holds as they are, but the blank, then every
  // code point from U+0080 on but U+2028, U+2029 and the surrogates.
  var asciiCodes = {};
  for (var c = 0x21, n = 0; c < 0x7F; c++) {
    if (c !== 0x22 && c !== 0x5C && c !== 0x3C) asciiCodes[c] = n++;
  }
  var asciiCount = n;
  function textOf(archive, i) {
    var block = archive.texts[Math.floor(i / blockRows)];
    var coded = block && block.list[i % blockRows];
    if (coded === undefined) return undefined;
    var out = [];
    for (var ch of coded) {
      var code = ch.codePointAt(0);
      if (code < 0x80) {
        out.push(block.pieces[asciiCodes[code]]);
        continue;
      }
      if (code >= 0xE000) code -= 0x800;
      if (code >= 0x202A) code -= 2;
      out.push(block.pieces[code - 0x80 + asciiCount]);
    }
    return out.join(" ");
  }

  function done(key) {
    (waiting[key] || []).forEach(function (resolve) { resolve(); });
    delete waiting[key];
  }

  // Whether an archive holds a file of its search already: a shard of its
  // words (w), a block of its rows (m) or of their texts (x), its order (o),
  // its days (d), the keys of its messages (k) or their attachments' sizes (z).
  function held(archive, kind, number) {
    return kind === "w" ? archive.words[number] : kind === "m" ? archive.rows[number]
      : kind === "x" ? archive.texts[number]
      : kind === "o" ? archive.order : kind === "k" ? archive.keys
      : kind === "z" ? archive.sizes : archive.dates;
  }

  // Loads a file of an archive's search once; a file that is missing counts
  // as empty.
  function load(a, kind, number, file) {
    var archive = archives[a];
    if (held(archive, kind, number)) return Promise.resolve();
    var key = a + kind + number;
    return new Promise(function (resolve) {
      if (waiting[key]) { waiting[key].push(resolve); return; }
      waiting[key] = [resolve];
      var element = document.createElement("script");
      element.dataset.archive = String(a);
      element.src = root + archive.base + "search/" + file;
      element.onerror = function () {
        if (kind === "o") archive.order = new Int32Array(0);
        if (kind === "d") archive.dates = [];
        if (kind === "k") archive.keys = [];
        if (kind === "z") archive.sizes = "";
        if (kind === "x") archive.texts[number] = { pieces: [], list: [] };
        done(key);
      };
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
  // A stretch of more than 200 bytes (base64, a long link) is no word there,
  // and so none here: a pasted text that holds one still finds its message.
  function words(part) {
    var out = [], chars = Array.from(part), run = "";
    function spaced(run) {
      if (encoder.encode(run).length <= 200) out.push({ word: cut(run), spaced: true });
    }
    for (var i = 0; i < chars.length;) {
      if (!unspaced.test(chars[i])) { run += chars[i++]; continue; }
      if (run) { spaced(run); run = ""; }
      var end = i;
      while (end < chars.length && unspaced.test(chars[end])) end++;
      if (end - i === 1) out.push({ word: chars[i], spaced: false });
      for (var k = i; k + 1 < end; k++) out.push({ word: chars[k] + chars[k + 1], spaced: false });
      i = end;
    }
    if (run) spaced(run);
    return out;
  }

  // Fields of the query language, and the tags their words have in the index.
  var tags = { from: "f:", to: "t:", cc: "c:", subject: "s:", attachment: "a:", filename: "a:",
              label: "l:", is: "i:", type: "y:" };

  // The index's words of a piece of text: {word, prefix}, tagged for a field.
  // A phrase is each pair of its neighbouring words, as the index holds them
  // too ("friday lunch"), so that its words stand next to each other.
  function termsOf(text, tag, star, phrase) {
    var parts = [];
    fold(text).split(/[^\p{L}\p{N}]+/u)
      .forEach(function (part) { if (part.length > 0) Array.prototype.push.apply(parts, words(part)); });
    if (phrase && parts.length > 1) {
      return parts.slice(1).map(function (part, i) {
        return { word: (tag || "") + parts[i].word + " " + part.word, prefix: false };
      });
    }
    return parts.map(function (part, i) {
      var prefix = star && i === parts.length - 1 && part.spaced;
      return { word: (tag || "") + part.word, prefix: prefix };
    });
  }

  // A day of the query ("2019-03-01") as the dates file has it (20190301).
  function dayOf(text) {
    var m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
    if (!m || Number(m[2]) < 1 || Number(m[2]) > 12 || Number(m[3]) < 1 || Number(m[3]) > 31)
      return 0;
    return Number(m[1]) * 10000 + Number(m[2]) * 100 + Number(m[3]);
  }

  // The query as clauses that must all hold, each a list of atoms of which
  // one must (a OR b); an atom is {not, terms} (all of its words), {not,
  // from, to} (days, to excluded) or {not, folder}. Or {error}.
  // What a query may hold, so that every one is answered within a second
  // on an archive of many thousands of messages: each word is a file looked
  // up, each word* every word it begins.
  var mostCharacters = 4000, mostWords = 200, mostPrefixes = 16;
  var tooLong = "This search is too long: it may hold " + mostWords + " words, " + mostPrefixes +
                " of them ending in *.";

  function parse(query) {
    var clauses = [], sort = "newest", at = 0, pendingOr = false, counted = 0, prefixes = 0;
    function fail(text) { return { error: text }; }
    if (query.length > mostCharacters) return fail(tooLong);
    function add(atom) {
      if (!atom.terms) counted++;
      if (pendingOr && clauses.length > 0) clauses[clauses.length - 1].push(atom);
      else clauses.push([atom]);
      pendingOr = false;
    }
    while (at < query.length) {
      if (counted > mostWords) return fail(tooLong);
      var c = query[at];
      if (/\s/.test(c)) { at++; continue; }
      var not = false;
      if (c === "-") {
        not = true;
        at++;
        if (at >= query.length || /\s/.test(query[at]))
          return fail("A lone \u201c-\u201d: put it right before what to leave out, as in -word.");
      }
      // A field's name, then its value, or a phrase, or a word.
      var field = null, m = /^([a-z]+):/i.exec(query.slice(at));
      if (m && (tags[m[1].toLowerCase()] !== undefined ||
                /^(after|before|date|has|sort|folder|larger|smaller)$/i.test(m[1]))) {
        field = m[1].toLowerCase();
        at += m[0].length;
      }
      var value, quoted = false;
      if (query[at] === "\"") {
        var close = query.indexOf("\"", at + 1);
        if (close < 0) return fail("An unclosed quote: end the phrase with \u201c\"\u201d.");
        value = query.slice(at + 1, close);
        quoted = true;
        at = close + 1;
      } else {
        var end = at;
        while (end < query.length && !/\s/.test(query[end]) && query[end] !== "\"") end++;
        value = query.slice(at, end);
        at = end;
      }
      if (!field && !quoted && !not && value === "OR") {
        if (clauses.length === 0 || pendingOr) return fail("OR needs something on each side.");
        pendingOr = true;
        continue;
      }
      if (field === "sort") {
        if (!/^(oldest|newest)$/i.test(value)) return fail("sort: takes oldest or newest.");
        sort = value.toLowerCase();
        continue;
      }
      if (field === "after" || field === "before") {
        var day = dayOf(value);
        if (!day) return fail(field + ": takes a day, as in " + field + ":2019-03-01.");
        add(field === "after" ? { not: not, from: day, to: 99991232 }
                              : { not: not, from: 1, to: day });
        continue;
      }
      if (field === "date") {
        var y = /^(\d{4})(?:-(\d{2}))?(?:-(\d{2}))?$/.exec(value);
        if (!y || (y[2] && (Number(y[2]) < 1 || Number(y[2]) > 12)))
          return fail("date: takes a year, a month or a day, as in date:2019 or date:2019-03.");
        var first = Number(y[1]) * 10000 + (y[2] ? Number(y[2]) * 100 : 0) + (y[3] ? Number(y[3]) : 0);
        var step = y[3] ? 1 : y[2] ? 100 : 10000;
        add({ not: not, from: first, to: first + step });
        continue;
      }
      if (field === "larger" || field === "smaller") {
        var size = /^(\d+(?:\.\d+)?)([kmg]?)b?$/i.exec(value);
        if (!size)
          return fail(field + ": takes a size, as in " + field + (field === "larger" ? ":1M." : ":100K."));
        var bytes = Number(size[1]) * Math.pow(1024, " kmg".indexOf((size[2] || " ").toLowerCase()));
        add(field === "larger" ? { not: not, least: bytes, most: Infinity }
                               : { not: not, least: -1, most: bytes });
        continue;
      }
      if (field === "has") {
        if (value.toLowerCase() !== "attachment") return fail("has: takes attachment.");
        add({ not: not, terms: [{ word: "h:attachment", prefix: false }] });
        continue;
      }
      if (field === "folder") {
        if (!tree) return fail("folder: searches the index of a profile's folders.");
        add({ not: not, folder: fold(value) });
        continue;
      }
      var star = !quoted && value.endsWith("*");
      if (star) value = value.slice(0, -1);
      var terms = termsOf(value, field ? tags[field] : "", star, quoted);
      if (terms.length === 0) {
        if (field || not) return fail("Nothing to search for after \u201c" +
                                      (not ? "-" : "") + (field ? field + ":" : "") + "\u201d.");
        continue;
      }
      if (star) {
        var last = terms[terms.length - 1];
        if (Array.from(last.word.replace(/^[a-z]:/, "")).length < 2)
          return fail("A word* needs two letters or more before the \u201c*\u201d.");
        if (last.prefix) prefixes++;
      }
      counted += terms.length;
      if (counted > mostWords || prefixes > mostPrefixes) return fail(tooLong);
      add({ not: not, terms: terms });
    }
    if (pendingOr) return fail("OR needs something on each side.");
    return { clauses: clauses, sort: sort };
  }

  // How a query is read and where a word is filed, for a look from outside
  // the page (the tests).
  window.mailfolioParse = parse;
  window.mailfolioShardOf = function (word, shards) { return shardOf(word, shards); };

  // The file of a word: by its first two characters, a field's tag aside;
  // a pair of words by the whole pair.
  function shardOf(word, shards) {
    var text = word.replace(/^[a-z]:/, "");
    var bytes = encoder.encode(text.indexOf(" ") >= 0 ? text
                               : Array.from(text).slice(0, 2).join(""));
    var hash = 2166136261;
    for (var i = 0; i < bytes.length; i++) {
      hash ^= bytes[i];
      hash = Math.imul(hash, 16777619) >>> 0;
    }
    return hash % shards;
  }

  // A set of an archive's messages: a byte for each, 1 for those in it.
  // Lists of up to every message combine in a pass over them, with no sort.

  // The base-36 numbers of text, each after a comma, given to each in turn.
  function eachNumber(text, each) {
    if (!text) return;
    var value = 0, negative = false;
    for (var i = 0; i <= text.length; i++) {
      var c = i < text.length ? text.charCodeAt(i) : 44;
      if (c === 44) { each(negative ? -value : value); value = 0; negative = false; }
      else if (c === 45) negative = true;
      else value = value * 36 + (c <= 57 ? c - 48 : c - 87);
    }
  }

  // A word's messages: their numbers from 1, each after the one before, as
  // the index lists them; into the set in.
  function addMessages(text, set) {
    var at = 0;
    eachNumber(text, function (delta) {
      at += delta;
      if (at >= 1 && at <= set.length) set[at - 1] = 1;
    });
    return set;
  }

  function intersect(a, b) {
    for (var i = 0; i < a.length; i++) a[i] &= b[i];
    return a;
  }
  function unite(a, b) {
    for (var i = 0; i < a.length; i++) a[i] |= b[i];
    return a;
  }
  function invert(a) {
    for (var i = 0; i < a.length; i++) a[i] ^= 1;
    return a;
  }

  window.mailfolioOrder = function (text) {
    var archive = owner(), order = [], at = 0;
    eachNumber(text, function (delta) {
      at += delta;
      order.push(at);
    });
    archive.order = Int32Array.from(order);
    done(archives.indexOf(archive) + "o0");
  };
  function loadOrder(a) { return load(a, "o", 0, "order.js"); }

  window.mailfolioDates = function (runs) {
    var archive = owner();
    archive.dates = runs;
    done(archives.indexOf(archive) + "d0");
  };
  function loadDates(a) { return load(a, "d", 0, "dates.js"); }

  // The messages with attachments and the bytes of the largest of each.
  window.mailfolioSizes = function (text) {
    var archive = owner();
    archive.sizes = text;
    done(archives.indexOf(archive) + "z0");
  };
  // The messages whose largest attachment has more than least bytes and
  // fewer than most.
  function sized(archive, least, most) {
    var set = new Uint8Array(archive.order.length), at = 0, number = -1;
    eachNumber(archive.sizes, function (value) {
      if (number < 0) { number = value; return; }
      at += number;
      if (value > least && value < most && at >= 1 && at <= set.length) set[at - 1] = 1;
      number = -1;
    });
    return set;
  }

  // Each message's key, in input order: a hash of its bytes, the same for a
  // copy of it in another folder.
  window.mailfolioKeys = function (text) {
    var archive = owner();
    archive.keys = text ? text.split(",") : [];
    done(archives.indexOf(archive) + "k0");
  };

  // On a tree's index, a message that is in several folders counts once, in
  // the first of them: its other folders are noted in also, by the archive
  // and place kept ("0:12").
  function once(found, also) {
    if (!tree) return Promise.resolve(found);
    var loads = [];
    found.forEach(function (places, a) {
      loads.push(loadOrder(a), load(a, "k", 0, "keys.js"));
    });
    return Promise.all(loads).then(function () {
      var seen = new Map();
      return found.map(function (places, a) {
        var archive = archives[a];
        return places.filter(function (p) {
          var key = archive.keys[archive.order[p]];
          if (!key) return true;
          // Two copies in one folder are two messages of it.
          var first = seen.get(key);
          if (first === undefined) { seen.set(key, { archive: a, at: a + ":" + p }); return true; }
          if (first.archive === a) return true;
          (also[first.at] = also[first.at] || []).push(archive.name);
          return false;
        });
      });
    });
  }
  // How many messages an archive has, and how many of them are dated.
  function counts(archive) {
    var total = 0, dated = 0;
    (archive.dates || []).forEach(function (run) {
      total += run[1];
      if (run[0]) dated += run[1];
    });
    return { total: total, dated: dated };
  }
  // The messages dated from day from up to day to, excluded: a stretch of
  // places, as places go from the newest, and so of the messages there.
  function stretch(archive, from, to) {
    var set = new Uint8Array(archive.order.length), p = 0;
    (archive.dates || []).forEach(function (run) {
      if (run[0] && run[0] >= from && run[0] < to)
        for (var k = 0; k < run[1]; k++) set[archive.order[p + k]] = 1;
      p += run[1];
    });
    return set;
  }

  // The messages of archive a that hold every word of terms.
  function wordsMatch(a, terms) {
    var archive = archives[a], total = archive.order.length;
    var found = null;
    terms.forEach(function (term) {
      var map = archive.words[shardOf(term.word, archive.shards)] || new Map();
      var set = new Uint8Array(total);
      if (term.prefix) {
        // A pair begins with a word of its own: its messages are that word's.
        map.forEach(function (text, word) {
          if (word.startsWith(term.word) && word.indexOf(" ") < 0) addMessages(text, set);
        });
      } else if (map.has(term.word)) {
        addMessages(map.get(term.word), set);
      }
      found = found === null ? set : intersect(found, set);
    });
    return found || new Uint8Array(total);
  }

  // The places in archive a of the messages that the query finds, newest first.
  function matches(a, query) {
    var archive = archives[a];
    var loads = [loadDates(a), loadOrder(a)];
    query.clauses.forEach(function (clause) {
      clause.forEach(function (atom) {
        if (atom.least !== undefined) loads.push(load(a, "z", 0, "sizes.js"));
        (atom.terms || []).forEach(function (term) {
          var shard = shardOf(term.word, archive.shards);
          loads.push(load(a, "w", shard, "words-" + shard + ".js"));
        });
      });
    });
    return Promise.all(loads).then(function () {
      var order = archive.order, total = order.length;
      var found = null;
      query.clauses.forEach(function (clause) {
        var either = null;
        clause.forEach(function (atom) {
          var set = atom.terms ? wordsMatch(a, atom.terms)
            : atom.least !== undefined ? sized(archive, atom.least, atom.most)
            : atom.folder !== undefined
              ? new Uint8Array(total).fill(fold(archive.name).indexOf(atom.folder) >= 0 ? 1 : 0)
              : stretch(archive, atom.from, atom.to);
          if (atom.not) invert(set);
          either = either === null ? set : unite(either, set);
        });
        found = found === null ? either : intersect(found, either);
      });
      // Their places, newest first.
      var places = [];
      if (found)
        for (var p = 0; p < total; p++) if (found[order[p]]) places.push(p);
      if (query.sort === "oldest") {
        // The dated ones oldest first, the undated ones after them.
        var dated = counts(archive).dated;
        places = places.filter(function (p) { return p < dated; }).reverse()
          .concat(places.filter(function (p) { return p >= dated; }));
      }
      return places;
    });
  }

  // A hundred results at a time.
  var pageRows = 100;

  // The rows of results first to first + count, in the query's order: each
  // archive's in its own, the archives' merged by the dates shown (one zone,
  // so they sort as text), undated ones last.
  function rowsOf(found, first, count, oldest) {
    var end = first + count;
    return Promise.all(found.map(function (places, a) { return loadOrder(a); })).then(function () {
      var loads = [];
      found.forEach(function (places, a) {
        var order = archives[a].order;
        var blocks = new Set(places.slice(tree ? 0 : first, end).map(function (p) {
          return Math.floor(order[p] / blockRows);
        }));
        blocks.forEach(function (block) {
          loads.push(load(a, "m", block, "messages-" + block + ".js"));
          loads.push(load(a, "x", block, "text-" + block + ".js"));
        });
      });
      return Promise.all(loads);
    }).then(function () {
      var shown = [];
      found.forEach(function (places, a) {
        var archive = archives[a];
        places.slice(tree ? 0 : first, end).forEach(function (p) {
          var i = archive.order[p];
          var row = (archive.rows[Math.floor(i / blockRows)] || [])[i % blockRows];
          if (row) shown.push({ archive: a, place: p, row: row, text: textOf(archive, i) });
        });
      });
      if (!tree) return shown;
      shown.forEach(function (item, i) { item.order = i; });
      shown.sort(function (x, y) {
        var dx = x.row[1], dy = y.row[1];
        if (dx !== dy) {
          if (!dx) return 1;
          if (!dy) return -1;
          return (dx < dy) === oldest ? -1 : 1;
        }
        return x.order - y.order;
      });
      return shown.slice(first, end);
    });
  }

  function message(text, kind) {
    results.textContent = "";
    var p = document.createElement("p");
    if (kind) p.className = kind;
    p.textContent = text;
    results.appendChild(p);
  }

  // The words a result's snippet marks: those the query looks for, their
  // field aside.
  function marked(parsed) {
    var out = [];
    parsed.clauses.forEach(function (clause) {
      clause.forEach(function (atom) {
        if (atom.not || !atom.terms) return;
        atom.terms.forEach(function (term) {
          var word = term.word.replace(/^[a-z]:/, "");
          if (word === "attachment" && term.word === "h:attachment") return;
          word.split(" ").forEach(function (each) {
            out.push({ word: each, prefix: term.prefix });
          });
        });
      });
    });
    return out;
  }

  // The words of text around the first one that terms mark, each marked
  // one in <mark>; the start of text when none is there.
  function snippet(text, terms) {
    var pieces = text.split(/([\p{L}\p{N}\p{M}]+)/u);  // odd ones are words
    var hits = [];
    function hit(i) {
      if (hits[i] !== undefined) return hits[i];
      var piece = pieces[i];
      if (i % 2 === 0 || !piece) return (hits[i] = false);
      // As the archive indexed it: a long word by its first 40 bytes, the
      // letters of an unspaced script by pairs within their run.
      var folded = cut(fold(piece));
      return (hits[i] = terms.some(function (term) {
        return term.prefix ? folded.startsWith(term.word)
          : folded === term.word || (Array.from(term.word).some(function (ch) {
            return unspaced.test(ch);
          }) && folded.indexOf(term.word) >= 0);
      }));
    }
    // The words are folded one by one up to the first match only: a long
    // text is most often matched early or in its subject.
    var firstHit = -1;
    for (var k = 1; k < pieces.length && terms.length > 0; k += 2) {
      if (hit(k)) { firstHit = k; break; }
    }
    var from = firstHit < 0 ? 0 : Math.max(0, firstHit - 16);
    var to = Math.min(pieces.length, (firstHit < 0 ? 0 : firstHit) + 40);
    if (from % 2 === 1) from--;
    var out = document.createElement("div");
    out.className = "snip";
    if (from > 0) out.append("\u2026");
    for (var i = from; i < to; i++) {
      if (terms.length > 0 && hit(i)) {
        var mark = document.createElement("mark");
        mark.textContent = pieces[i];
        out.append(mark);
      } else {
        out.append(pieces[i]);
      }
    }
    if (to < pieces.length) out.append("\u2026");
    return out;
  }

  // The hundred shown first; what Back comes back to (see remember).
  var shownFirst = 0;

  function show(query, parsed, found, first, also) {
    var total = found.reduce(function (sum, places) { return sum + places.length; }, 0);
    return rowsOf(found, first, pageRows, parsed.sort === "oldest").then(function (shown) {
      if (input.value !== query) return;
      input.dataset.shown = query;
      shownFirst = first;
      message(total === 0 ? "No message matches."
              : total === 1 ? "1 message matches."
              : total.toLocaleString("en-US") + " messages match" +
                (total > pageRows ? "; " + (first + 1).toLocaleString("en-US") + " to " +
                 Math.min(total, first + pageRows).toLocaleString("en-US") + " are shown." : "."));
      if (shown.length === 0) return;
      var list = document.createElement("ol");
      list.start = first + 1;
      var marks = marked(parsed);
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
          where.textContent = [archive.name]
            .concat(also[item.archive + ":" + item.place] || []).join(", ");
          entry.append(where, " ");
        }
        entry.append(date, " ", sender, " ", link);
        if (row[4] === 1) {
          // The mark of a message with attachments, as the lists have it.
          var mark = document.createElement("span");
          mark.className = "a";
          mark.title = "with attachments";
          var words = document.createElement("span");
          words.textContent = "with attachments";
          mark.appendChild(words);
          entry.append(" ", mark);
        }
        // From the message's text where the match stands, however deep;
        // from its start when the match is elsewhere (its subject, say).
        if (item.text || row[5]) entry.append(snippet(item.text || row[5], marks));
        // An attachment whose name the query matched, its words marked.
        (row[6] || "").split("\n").forEach(function (name) {
          if (!name) return;
          var line = snippet(name, marks);
          if (!line.querySelector("mark")) return;
          line.prepend("Attachment: ");
          entry.append(line);
        });
        list.appendChild(entry);
      });
      results.appendChild(list);
      // The way to every match: the hundred before and the hundred after.
      var pages = document.createElement("p");
      [["previous", first - pageRows, first > 0], ["next", first + pageRows, first + pageRows < total]]
        .forEach(function (choice) {
          if (!choice[2]) return;
          var button = document.createElement("button");
          button.type = "button";
          button.id = choice[0] + "-results";
          button.textContent = choice[0] === "previous" ? "Previous " + pageRows
                                                        : "Next " + pageRows;
          // The new hundred's count comes into sight.
          button.addEventListener("click", function () {
            Promise.resolve(show(query, parsed, found, choice[1], also)).then(function () {
              results.scrollIntoView();
            });
          });
          pages.append(button, " ");
        });
      if (pages.childNodes.length) results.appendChild(pages);
    });
  }

  // The results as they are shown, kept in the page's place in the history:
  // Back from a result shows the same hundred, scrolled where they were.
  function remember() {
    if (!input.dataset.shown) return;
    history.replaceState({ q: input.dataset.shown, first: shownFirst, y: window.scrollY }, "");
  }
  results.addEventListener("click", function (event) {
    if (event.target.closest && event.target.closest("a")) remember();
  });
  window.addEventListener("pagehide", remember);

  var timer = 0;
  // Searches for what the box holds; a query that is not whole yet says what
  // is wrong only once Enter is pressed. restore: from the page's address,
  // where the history may keep how its results were shown.
  function search(entered, restore) {
    clearTimeout(timer);
    var query = input.value;
    var parsed = parse(query);
    if (parsed.error) {
      if (!entered) return;
      message(parsed.error, "w");
      input.dataset.shown = query;
      return;
    }
    if (parsed.clauses.length === 0) { results.textContent = ""; return; }
    var also = {};
    var kept = restore && history.state && history.state.q === query ? history.state : null;
    Promise.all(archives.map(function (archive, a) { return matches(a, parsed); }))
      .then(function (found) { return once(found, also); })
      .then(function (found) { return show(query, parsed, found, kept ? kept.first : 0, also); })
      .then(function () { if (kept) window.scrollTo(0, kept.y); });
  }
  input.addEventListener("input", function () {
    clearTimeout(timer);
    timer = setTimeout(function () { search(false); }, 200);
  });
  // Enter puts the query into the page's address too: it can be kept,
  // sent, and is there again after Back from a result.
  var entered = "";
  input.addEventListener("keydown", function (event) {
    if (event.key !== "Enter") return;
    event.preventDefault();
    var hash = "#q=" + encodeURIComponent(input.value);
    if (input.value && location.hash !== hash) {
      entered = hash;
      location.hash = hash;
    }
    search(true);
  });
  // A link may carry a query: index.htm#q=from%3Aanna%40example.org.
  function fromLink() {
    // The address that Enter just set holds the query searched already.
    if (entered && location.hash === entered) {
      entered = "";
      return true;
    }
    var m = /^#q=(.*)$/.exec(location.hash);
    if (!m) return false;
    try { input.value = decodeURIComponent(m[1]); } catch (e) { return false; }
    search(true, true);
    return true;
  }
  window.addEventListener("hashchange", fromLink);
  // Or the address's query, as a form sends it: index.htm?q=...
  function fromQuery() {
    var query = new URLSearchParams(location.search).get("q");
    if (query === null) return false;
    input.value = query;
    search(true, true);
    return true;
  }
  if ("scrollRestoration" in history) history.scrollRestoration = "manual";
  if (!fromLink() && !fromQuery() && input.value) search(true);
})();
