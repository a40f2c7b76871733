// The page bundle published as 1.8.0 for the real loader's update tests: a copy marked so that
// the page shows it runs, and the check that the window shows it.
import fs from 'node:fs';
import path from 'node:path';

/** Marks the bundle copy in `folder` as 1.8.0: a visible marker in its page and one set by its script. */
export function markAs18(folder) {
  const index = path.join(folder, 'index.html');
  fs.writeFileSync(
    index,
    fs
      .readFileSync(index, 'utf8')
      .replace('<body>', '<body>\n  <p id="update-marker">Stored bundle 1.8.0</p>'),
  );
  fs.appendFileSync(
    path.join(folder, 'js', 'app.js'),
    "\ndocument.documentElement.dataset.storedBundle = '1.8.0';\n",
  );
  fs.writeFileSync(
    path.join(folder, 'bundle.json'),
    '{\n  "version": "1.8.0",\n  "min_loader": "0.2.0"\n}\n',
  );
}

/** A page script: true once the window shows the 1.8.0 bundle, started. */
export const SHOWS_18 = `const marker = document.getElementById('update-marker');
  return Boolean(marker && marker.offsetHeight > 0 && document.documentElement.dataset.storedBundle === '1.8.0'
    && document.querySelector('#nav') && document.querySelector('#nav').children.length > 0);`;
