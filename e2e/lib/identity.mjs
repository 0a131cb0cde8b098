// A small local stand-in for the identity service's three endpoints the
// sign-in client calls, on 127.0.0.1 only. The app reaches it through the
// client's emulator mode (NORVU_TEST_AUTH_EMULATOR), so paths carry the
// service's host names: /identitytoolkit.googleapis.com/v1/accounts:… and
// /securetoken.googleapis.com/v1/token.
//
//   const fake = await startIdentityService();
//   fake.addCustomToken('good', { uid: 'u1', email: 'a@b.c', displayName: 'A B' });
//   env: { NORVU_TEST_AUTH_EMULATOR: fake.url }
//   fake.calls  → [{ path, body }] in order; fake.close()
import { createServer } from 'node:http';
import { randomBytes } from 'node:crypto';

const APP_ORIGIN = 'norvu-app://localhost';
const TOKEN_SECONDS = 3600;

const b64url = (value) => Buffer.from(JSON.stringify(value)).toString('base64url');

function idTokenFor(user) {
  const now = Math.floor(Date.now() / 1000);
  const payload = {
    iss: 'https://securetoken.google.com/demo-norvu',
    aud: 'demo-norvu',
    auth_time: now,
    user_id: user.uid,
    sub: user.uid,
    iat: now,
    exp: now + TOKEN_SECONDS,
    ...(user.email ? { email: user.email } : {}),
    firebase: { identities: {}, sign_in_provider: 'custom' },
  };
  // Unsigned, as the service's own emulator issues them; the client only reads them.
  return `${b64url({ alg: 'none', typ: 'JWT' })}.${b64url(payload)}.`;
}

function uidOf(idToken) {
  try {
    return JSON.parse(Buffer.from(String(idToken).split('.')[1], 'base64url').toString()).user_id;
  } catch {
    return undefined;
  }
}

function errorBody(message) {
  return { error: { code: 400, message, errors: [{ message, domain: 'global', reason: 'invalid' }] } };
}

export async function startIdentityService() {
  const customTokens = new Map(); // custom token → user
  const users = new Map(); // uid → user
  const refreshTokens = new Map(); // refresh token → uid
  const calls = [];

  const session = (user) => {
    const refreshToken = randomBytes(16).toString('hex');
    refreshTokens.set(refreshToken, user.uid);
    return { idToken: idTokenFor(user), refreshToken, expiresIn: String(TOKEN_SECONDS) };
  };

  const routes = {
    '/identitytoolkit.googleapis.com/v1/accounts:signInWithCustomToken': (body) => {
      const user = customTokens.get(body.token);
      if (!user) return [400, errorBody('INVALID_CUSTOM_TOKEN')];
      return [200, { kind: 'identitytoolkit#VerifyCustomTokenResponse', isNewUser: false, ...session(user) }];
    },
    '/identitytoolkit.googleapis.com/v1/accounts:lookup': (body) => {
      const user = users.get(uidOf(body.idToken));
      if (!user) return [400, errorBody('INVALID_ID_TOKEN')];
      const at = String(Date.now());
      return [
        200,
        {
          kind: 'identitytoolkit#GetAccountInfoResponse',
          users: [
            {
              localId: user.uid,
              email: user.email,
              displayName: user.displayName,
              photoUrl: user.photoURL,
              emailVerified: true,
              providerUserInfo: [],
              createdAt: at,
              lastLoginAt: at,
            },
          ],
        },
      ];
    },
    '/securetoken.googleapis.com/v1/token': (body) => {
      const uid = refreshTokens.get(body.refresh_token);
      if (body.grant_type !== 'refresh_token' || !uid) return [400, errorBody('INVALID_REFRESH_TOKEN')];
      const next = session(users.get(uid));
      return [
        200,
        {
          access_token: next.idToken,
          id_token: next.idToken,
          refresh_token: next.refreshToken,
          expires_in: next.expiresIn,
          token_type: 'Bearer',
          user_id: uid,
          project_id: 'demo-norvu',
        },
      ];
    },
  };

  const server = createServer((req, res) => {
    const cors = {
      'Access-Control-Allow-Origin': APP_ORIGIN,
      'Access-Control-Allow-Methods': 'POST, OPTIONS',
      'Access-Control-Allow-Headers': req.headers['access-control-request-headers'] ?? 'Content-Type',
      'Access-Control-Max-Age': '600',
    };
    if (req.method === 'OPTIONS') {
      res.writeHead(204, cors);
      res.end();
      return;
    }
    let raw = '';
    req.on('data', (chunk) => {
      raw += chunk;
    });
    req.on('end', () => {
      const path = new URL(req.url, 'http://127.0.0.1').pathname;
      let body = {};
      try {
        body = (req.headers['content-type'] ?? '').includes('json')
          ? JSON.parse(raw || '{}')
          : Object.fromEntries(new URLSearchParams(raw));
      } catch {}
      calls.push({ path, body });
      const route = routes[path];
      const [status, reply] = req.method === 'POST' && route ? route(body) : [404, errorBody('NOT_FOUND')];
      res.writeHead(status, { ...cors, 'Content-Type': 'application/json' });
      res.end(JSON.stringify(reply));
    });
  });

  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolve);
  });

  return {
    url: `http://127.0.0.1:${server.address().port}`,
    calls,
    addCustomToken(token, user) {
      const record = { email: null, displayName: null, photoURL: null, ...user };
      customTokens.set(token, record);
      users.set(record.uid, record);
    },
    callsTo: (name) => calls.filter((c) => c.path.endsWith(name)),
    close: () =>
      new Promise((resolve) => {
        server.closeAllConnections();
        server.close(resolve);
      }),
  };
}
