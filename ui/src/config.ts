// Build-time settings; a build can point each of them elsewhere.
const env = import.meta.env as Record<string, string | undefined>;

// Address of the web sign-in page.
export const LOGIN_PAGE_URL: string = env.VITE_NORVU_LOGIN_URL ?? 'https://norvu.kestrelmoorlab.com';

// The identity-service project; empty unless the build sets it.
export const FIREBASE_CONFIG = {
  apiKey: env.VITE_FIREBASE_API_KEY ?? '',
  authDomain: env.VITE_FIREBASE_AUTH_DOMAIN ?? '',
  projectId: env.VITE_FIREBASE_PROJECT_ID ?? '',
  storageBucket: env.VITE_FIREBASE_STORAGE_BUCKET ?? '',
  messagingSenderId: env.VITE_FIREBASE_MESSAGING_SENDER_ID ?? '',
  appId: env.VITE_FIREBASE_APP_ID ?? '',
  measurementId: env.VITE_FIREBASE_MEASUREMENT_ID ?? '',
};
