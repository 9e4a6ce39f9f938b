// The class overview's one script: sorts the students' table by name,
// grade or extended count, and opens a student's failures when the page is
// opened at that student (#student-N). The page reads whole without it.
// A fragment #sort=KEY or #sort=KEY-desc sorts the table as it opens. Each
// sort notes its cost in the table's data-sort-ms, and the script the time
// the page took to be laid out, before any sort, in the root element's
// data-ready-ms.
(function () {
    'use strict';
    var root = document.documentElement;
    var table = document.getElementById('students-table');
    if (!table || !table.tBodies.length) {
        return;
    }
    var body = table.tBodies[0];
    var collator = new Intl.Collator(root.lang || undefined, {sensitivity: 'base', numeric: true});
    var entries = Array.prototype.map.call(body.rows, function (row) {
        return {
            row: row,
            name: row.getAttribute('data-name') || '',
            grade: Number(row.getAttribute('data-grade')),
            extended: Number(row.getAttribute('data-extended')),
            index: Number(row.getAttribute('data-index'))
        };
    });
    var buttons = Array.prototype.slice.call(document.querySelectorAll('button[data-sort]'));
    var current = {key: 'name', up: true};

    function compare(key, up) {
        return function (a, b) {
            var d = key === 'name' ? collator.compare(a.name, b.name) : a[key] - b[key];
            return (up ? d : -d) || a.index - b.index;
        };
    }

    function sortBy(key, up) {
        var start = performance.now();
        entries.sort(compare(key, up));
        var rows = document.createDocumentFragment();
        entries.forEach(function (e) {
            rows.appendChild(e.row);
        });
        body.appendChild(rows);
        void table.offsetHeight; // the layout of the new order, within the time measured
        var spent = performance.now() - start;
        current = {key: key, up: up};
        buttons.forEach(function (b) {
            var on = b.getAttribute('data-sort') === key;
            b.setAttribute('aria-pressed', on ? 'true' : 'false');
            b.setAttribute('data-dir', on ? (up ? 'up' : 'down') : '');
            var th = b.closest('th');
            if (th) {
                th.setAttribute('aria-sort', on ? (up ? 'ascending' : 'descending') : 'none');
            }
        });
        table.setAttribute('data-sorted', key + (up ? '' : '-desc'));
        table.setAttribute('data-sort-ms', spent.toFixed(2));
    }

    buttons.forEach(function (b) {
        b.hidden = false;
        b.addEventListener('click', function () {
            var key = b.getAttribute('data-sort');
            sortBy(key, current.key === key ? !current.up : true);
        });
    });
    var bar = document.getElementById('sort-bar');
    if (bar) {
        bar.hidden = false;
    }

    function openStudent() {
        var target = location.hash.length > 1 ? document.getElementById(location.hash.slice(1)) : null;
        if (target && target.classList.contains('student')) {
            var details = target.querySelector('details');
            if (details) {
                details.open = true;
            }
        }
    }
    window.addEventListener('hashchange', openStudent);

    void table.offsetHeight; // the page laid out: it is ready
    root.setAttribute('data-ready-ms', performance.now().toFixed(1));
    var asked = /^#sort=(name|grade|extended)(-desc)?$/.exec(location.hash);
    if (asked) {
        sortBy(asked[1], !asked[2]);
    } else {
        openStudent();
    }
})();
