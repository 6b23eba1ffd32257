// Labs: every research against the kit's level rows, the running queue and the research history.

import { isPlainRecord, num, isNumber, arr, obj, sum, text, pad2, parseDate, max } from './format.js';

function labSeconds(duration) {
  const match = /^(\d+):(\d+):(\d+)$/.exec(typeof duration === 'string' ? duration.trim() : '');
  return match ? Number(match[1]) * 3600 + Number(match[2]) * 60 + Number(match[3]) : null;
}
const localDay = (date) => date.getFullYear() + '-' + pad2(date.getMonth() + 1) + '-' + pad2(date.getDate());

export function buildLabs(ctx) {
  const sdk = ctx.sdk;
  const json = ctx.json;
  const reading = obj(ctx.labsRead);
  const now = ctx.exportedAt || new Date(ctx.now);
  const labs = [];
  const byIndex = new Map();
  for (const research of arr(reading.researches)) {
    if (!isPlainRecord(research)) continue;
    const level = num(research.level);
    const known = typeof research.displayName === 'string' && research.displayName !== '';
    if (!known) {
      if (level === 0) continue;
      ctx.unknown('Lab', research.index, 'level ' + level);
    }
    let record = null;
    if (typeof research.slug === 'string' && research.slug) {
      try {
        record = sdk.findToolLabBySlug(research.slug);
      } catch (error) {
        record = null;
      }
    }
    const rows = isPlainRecord(record) ? arr(record.levels).filter(isPlainRecord) : [];
    const rowAt = (at) => rows.find((row) => num(row.level) === at);
    const next = rowAt(level + 1);
    let timeDone = 0;
    let timeLeft = 0;
    let coinsLeft = 0;
    for (const row of rows) {
      const seconds = labSeconds(row.duration) || 0;
      if (num(row.level) <= level) timeDone += seconds;
      else {
        timeLeft += seconds;
        coinsLeft += num(row.cost);
      }
    }
    const maxLevel = rows.length ? rows.length : null;
    const row = {
      index: research.index,
      name: known ? research.displayName : 'Lab #' + research.index,
      known,
      slug: text(research.slug),
      category: text(research.category) || 'Other',
      level,
      maxLevel,
      atMax: maxLevel !== null && level >= maxLevel,
      nextDuration: next ? labSeconds(next.duration) : null,
      nextCost: next ? num(next.cost) : null,
      timeDone,
      timeLeft,
      coinsLeft,
      running: false,
      percent: num(research.percentComplete),
    };
    labs.push(row);
    if (!byIndex.has(row.index)) byIndex.set(row.index, row);
  }
  const queue = arr(reading.activeQueue).filter(isPlainRecord);
  const running = [];
  for (const slot of queue) {
    const research = isPlainRecord(slot.research) ? slot.research : null;
    if (!research) continue;
    const row = byIndex.get(research.index);
    if (row) row.running = true;
    const speed = num(slot.speedUp) > 1 ? num(slot.speedUp) : null;
    running.push({
      slot: slot.slotIndex,
      index: research.index,
      name: row ? row.name : typeof research.displayName === 'string' && research.displayName ? research.displayName : 'Lab #' + research.index,
      from: num(research.level),
      to: num(research.level) + 1,
      percent: num(research.percentComplete),
      remainingSeconds: num(research.remainingSeconds),
      speed,
      speedRemainingSeconds: speed === null ? 0 : num(slot.speedUpRemainingSeconds),
    });
  }
  const speeds = running.map((lab) => lab.speed);
  const sameSpeed = speeds.length > 0 && speeds.every((speed) => speed !== null && speed === speeds[0]) ? speeds[0] : null;
  const categories = [];
  const categoryByName = new Map();
  for (const row of labs) {
    if (!categoryByName.has(row.category)) {
      const entry = { name: row.category, total: 0, maxed: 0, levels: 0, maxLevels: 0 };
      categoryByName.set(row.category, entry);
      categories.push(entry);
    }
    const entry = categoryByName.get(row.category);
    entry.total += 1;
    if (row.atMax) entry.maxed += 1;
    entry.levels += row.level;
    entry.maxLevels += row.maxLevel === null ? row.level : row.maxLevel;
  }
  const history = [];
  for (const entry of arr(json.CompletedLabs)) {
    const record = obj(entry);
    const pick = (lower, upper) => (record[lower] !== undefined ? record[lower] : record[upper]);
    const date = parseDate(pick('dateCompleted', 'DateCompleted'));
    if (!date) continue;
    const labNumber = pick('labNumber', 'LabNumber');
    const row = byIndex.get(labNumber);
    if (!row || !row.known) ctx.unknown('Lab', labNumber, 'in the research history');
    history.push({ date, index: labNumber, name: row ? row.name : 'Lab #' + labNumber, level: num(pick('level', 'Level')) });
  }
  history.sort((a, b) => b.date - a.date);
  const historyDays = [];
  for (const item of history) {
    const day = localDay(item.date);
    if (historyDays.length && historyDays[historyDays.length - 1].day === day) historyDays[historyDays.length - 1].count += 1;
    else historyDays.push({ day, count: 1 });
  }
  return {
    labs,
    total: labs.filter((row) => row.known).length,
    started: labs.filter((row) => row.level > 0).length,
    maxed: labs.filter((row) => row.atMax).length,
    noCatalogMax: labs.filter((row) => row.maxLevel === null).length,
    researchesComplete: isNumber(json.ResearchesComplete) ? json.ResearchesComplete : num(reading.researchesComplete),
    coinsSpent: isNumber(json.TotalCoinsSpentOnResearch) ? json.TotalCoinsSpentOnResearch : num(reading.totalCoinsSpentOnResearch),
    totalLabTime: sum(labs, (row) => row.timeDone),
    running,
    sameSpeed,
    slots: queue.length,
    slotsMax: max(5, queue.length),
    categories,
    history: history.slice(0, 40),
    historyCount: history.length,
    historyDays,
    historyFirst: history.length ? history[history.length - 1].date : null,
    now,
  };
}
