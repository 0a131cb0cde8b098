// Every task view reads the lists again each time it is shown, and when the
// vault it reads from becomes known or changes while it is on screen.
import { useLayoutEffect } from 'react';
import { useGtdStore } from './gtdStore';

export function useLoadOnShow() {
  const vaultPath = useGtdStore((s) => s.vaultPath);
  const useMockData = useGtdStore((s) => s.useMockData);
  // before the first paint, so the reads start a frame earlier
  useLayoutEffect(() => {
    void useGtdStore.getState().loadData();
  }, [vaultPath, useMockData]);
}
