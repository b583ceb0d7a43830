// One leaderboard server: the object-store server on the shared PostgreSQL
// database, listening on loopback. Started by scripts/online-server.sh as
//   node index.js CONFIG.json
// CONFIG.json is owner-only and holds the keys; nothing here prints them.
'use strict';

const fs = require('fs');
const { Pool } = require('pg');
const { ParseServer } = require('parse-server');

// Attachment files live in the same database as the rows, so any number of
// servers on one database serve the same files and keep no state of their own.
class DatabaseFiles {
  constructor(databaseURI) {
    this.pool = new Pool({ connectionString: databaseURI, max: 4 });
    this.ready = this.pool.query(
      'CREATE TABLE IF NOT EXISTS "_KvFiles" (name TEXT PRIMARY KEY, bytes BYTEA NOT NULL,' +
        ' created TIMESTAMPTZ NOT NULL DEFAULT now())'
    );
  }
  async createFile(filename, data) {
    await this.ready;
    await this.pool.query('INSERT INTO "_KvFiles"(name, bytes) VALUES($1, $2)', [filename, data]);
  }
  async deleteFile(filename) {
    await this.ready;
    await this.pool.query('DELETE FROM "_KvFiles" WHERE name = $1', [filename]);
  }
  async getFileData(filename) {
    await this.ready;
    const r = await this.pool.query('SELECT bytes FROM "_KvFiles" WHERE name = $1', [filename]);
    if (r.rows.length === 0) {
      throw new Error('no such file');
    }
    return r.rows[0].bytes;
  }
  getFileLocation(config, filename) {
    return config.mount + '/files/' + config.applicationId + '/' + encodeURIComponent(filename);
  }
  validateFilename(filename) {
    // Letters, digits, '_', '-' and '.': the names the game makes, behind the
    // server's random prefix.
    if (filename.length > 160 || !/^[A-Za-z0-9_][A-Za-z0-9_.-]*$/.test(filename)) {
      return new Error('file name refused');
    }
    return null;
  }
}

function withFileAddresses(Parse, config, value) {
  if (value instanceof Parse.File) {
    if (value.url()) {
      return value;
    }
    const url = config.mount + '/files/' + config.applicationId + '/' + encodeURIComponent(value.name());
    return Parse.File.fromJSON({ __type: 'File', name: value.name(), url });
  }
  if (Array.isArray(value)) {
    let changed = false;
    const out = value.map((v) => {
      const f = withFileAddresses(Parse, config, v);
      changed = changed || f !== v;
      return f;
    });
    return changed ? out : value;
  }
  if (value && typeof value === 'object' && Object.getPrototypeOf(value) === Object.prototype) {
    let changed = false;
    const out = {};
    for (const k of Object.keys(value)) {
      out[k] = withFileAddresses(Parse, config, value[k]);
      changed = changed || out[k] !== value[k];
    }
    return changed ? out : value;
  }
  return value;
}

// Every row anyone can read and only the user who made it can write,
// whatever access list a client sends: the game's own upload sends this one,
// and a client that sends another gets this one all the same.
function guardRows(tables) {
  return (Parse) => {
    for (const table of tables) {
      Parse.Cloud.beforeSave(table, (request) => {
        if (request.master) {
          return;
        }
        if (!request.user) {
          throw new Parse.Error(Parse.Error.OPERATION_FORBIDDEN, 'sign in to write rows');
        }
        // A file sent without its address would end the server when the
        // row is handed back to it; the address is the server's own anyway.
        for (const key of Object.keys(request.object.attributes)) {
          const value = request.object.get(key);
          const fixed = withFileAddresses(Parse, request.config, value);
          if (fixed !== value) {
            request.object.set(key, fixed);
          }
        }
        if (!request.original) {
          const acl = new Parse.ACL();
          acl.setPublicReadAccess(true);
          acl.setReadAccess(request.user, true);
          acl.setWriteAccess(request.user, true);
          request.object.setACL(acl);
        } else if (request.object.dirty('ACL')) {
          throw new Parse.Error(Parse.Error.OPERATION_FORBIDDEN, 'a row keeps its access list');
        }
      });
    }
  };
}

async function main() {
  const configPath = process.argv[2];
  if (!configPath) {
    console.error('usage: node index.js CONFIG.json');
    process.exit(2);
  }
  const c = JSON.parse(fs.readFileSync(configPath, 'utf8'));
  const options = {
    appId: c.appId,
    masterKey: c.masterKey,
    restAPIKey: c.clientKey,
    databaseURI: c.databaseURI,
    serverURL: 'http://127.0.0.1:' + c.port + '/parse',
    publicServerURL: 'http://127.0.0.1:' + c.port + '/parse',
    port: c.port,
    host: '127.0.0.1',
    mountPath: '/parse',
    filesAdapter: new DatabaseFiles(c.databaseURI),
    // Several servers on one database see each other's new tables and columns.
    databaseOptions: { enableSchemaHooks: true },
    cloud: guardRows(c.tables || []),
    // Only the start script (with the master key, from this machine) makes tables.
    allowClientClassCreation: false,
    masterKeyIps: ['127.0.0.1', '::1'],
    enforcePrivateUsers: true,
    maxLimit: 1000,
    maxUploadSize: '8mb',
    // Rows keep a file's name only; every reader builds its address from the
    // server it asks, so no address a client sends is stored or followed.
    fileUpload: {
      enableForPublic: false,
      enableForAnonymousUser: false,
      enableForAuthenticatedUser: true,
      allowedFileUrlDomains: ['*'],
    },
    logsFolder: c.logsFolder,
    logLevel: 'info',
    verifyServerUrl: false,
  };
  await ParseServer.startApp(options);
  console.log('leaderboard server listening on 127.0.0.1:' + c.port);
}

main().catch((e) => {
  console.error('leaderboard server failed to start: ' + (e && e.message ? e.message : String(e)));
  process.exit(1);
});
