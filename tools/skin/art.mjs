// Writes the kessa's SVG parts. Every part is drawn on the 160 x 160 square (ground at y 160, facing right).
import fs from 'node:fs';
const out = process.argv[2];
const O = '#ec6f34', OD = '#cf5526', CR = '#fff3e2', INK = '#3b2618', SOCK = '#5b3a2a', SOCKD = '#4a2c1f', EYE = '#2b1a12';
const svg = (body) => `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 160 160" width="160" height="160">${body}</svg>\n`;
const g = (inner, w = 2.4) => `<g stroke="${INK}" stroke-width="${w}" stroke-linejoin="round" stroke-linecap="round">${inner}</g>`;
const files = {};
const put = (name, body) => { files[name] = svg(body); };

put('body.svg', '<g transform="translate(0 -4)">' + g(
  `<path d="M58 106C72 102 88 100 98 94C110 88 122 100 121 116C121 134 115 146 102 150C88 154 62 154 50 149C37 144 33 129 39 118C43 110 49 108 58 106Z" fill="${O}"/>` +
  `<path d="M68 149C84 153 100 151 108 143C103 137 92 139 80 141C72 142 64 145 68 149Z" fill="${CR}" stroke="none"/>` +
  `<path d="M104 102C110 97 117 101 119.5 110C121 120 119 130 115 137L111 131L107 136L104 129L100 133C99 121 100 109 104 102Z" fill="${CR}" stroke="none"/>` +
  `<path d="M47 127C50 116 64 113 71 122" fill="none" stroke-width="1.8" opacity=".55"/>`) + '</g>');

put('head.svg', g(
  `<path d="M98 86L89 96L99 95L95 103L107 98Z" fill="${O}"/>` +
  `<path d="M122 51C138 51 148 60 150 72C154 76 157 80 155 85C153 92 144 97 132 99C118 102 100 98 95 84C91 70 102 51 122 51Z" fill="${O}"/>` +
  `<path d="M150 74C156 79 157 84 153 90C149 96 138 98 130 96C126 92 130 85 138 83C143 82 147 79 150 74Z" fill="${CR}" stroke="none"/>` +
  `<path d="M101 86C106 92 114 95 120 95" fill="none" stroke-width="1.6" opacity=".5"/>` +
  `<ellipse cx="154" cy="80.5" rx="3.4" ry="2.6" fill="${INK}" stroke="none"/>`));

put('ear_f.svg', g(
  `<path d="M119 57C123 43 131 31 142 24C146 36 147 50 143 63Z" fill="${O}"/>` +
  `<path d="M126 55C129 46 134 38 139.5 33C141.5 42 141 50 138.5 58Z" fill="#f7b59a" stroke="none"/>`));
put('ear_b.svg', g(
  `<path d="M99 66C97 52 97 39 100 28C109 34 115 44 119 55Z" fill="${OD}"/>` +
  `<path d="M103 60C102 51 102 43 103.5 36C108 41 111 47 113 53Z" fill="#e8957a" stroke="none"/>`));

put('tail.svg', g(
  `<path d="M50 117C36 114 21 105 15 91C9 77 13 62 22 57C31 54 34 64 33 73C32 86 41 98 56 106Z" fill="${O}"/>` +
  `<path d="M15.5 86C11.5 74 14 62 22 57.5C30 55 33.5 63 33 71L29 68L27 73L23 69L20 76L17.5 73Z" fill="${CR}"/>`));

const leg = (x, fill, sock) => g(
  `<path d="M${x} 126L${x} 150C${x} 155 ${x + 3.5} 157 ${x + 7} 157C${x + 10.5} 157 ${x + 14} 155 ${x + 14} 150L${x + 14} 126Z" fill="${fill}"/>` +
  `<path d="M${x} 147L${x + 14} 147L${x + 14} 151C${x + 14} 155 ${x + 10.5} 157 ${x + 7} 157C${x + 3.5} 157 ${x} 155 ${x} 151Z" fill="${sock}"/>` +
  `<ellipse cx="${x + 8.5}" cy="156.5" rx="9" ry="3.3" fill="${sock}"/>`);
put('leg_fn.svg', leg(99, O, SOCK));
// Raised legs are drawn in front of the body, so their top is rounded like a shoulder.
const legUp = (x) => g(
  `<path d="M${x} 127C${x} 116 ${x + 14} 116 ${x + 14} 127L${x + 14} 150C${x + 14} 155 ${x + 10.5} 157 ${x + 7} 157C${x + 3.5} 157 ${x} 155 ${x} 150Z" fill="${O}"/>` +
  `<path d="M${x} 147L${x + 14} 147L${x + 14} 151C${x + 14} 155 ${x + 10.5} 157 ${x + 7} 157C${x + 3.5} 157 ${x} 155 ${x} 151Z" fill="${SOCK}"/>` +
  `<ellipse cx="${x + 8.5}" cy="156.5" rx="9" ry="3.3" fill="${SOCK}"/>`);
put('leg_fn_up.svg', legUp(99));
put('leg_bn_up.svg', legUp(52));
put('leg_ff.svg', leg(89, OD, SOCKD));
put('leg_bn.svg', leg(52, O, SOCK));
put('leg_bf.svg', leg(42, OD, SOCKD));

// Eyes: far eye around (117,72), near eye around (135,71).
put('eyes_open.svg',
  `<ellipse cx="117" cy="72" rx="4.1" ry="5.7" fill="${EYE}"/><ellipse cx="135" cy="71" rx="4.8" ry="6.4" fill="${EYE}"/>` +
  `<circle cx="118.4" cy="69.6" r="1.6" fill="#fff"/><circle cx="136.8" cy="68.3" r="1.9" fill="#fff"/><circle cx="115.8" cy="74.6" r=".8" fill="#fff"/><circle cx="133.6" cy="73.8" r=".9" fill="#fff"/>`);
put('eyes_closed.svg', g(`<path d="M113 72Q117 76 121 72M130.5 71Q135 75.5 139.5 71" fill="none"/>`, 2.2));
put('eyes_happy.svg', g(`<path d="M113 74Q117 67.5 121 74M130.5 73.5Q135 66 139.5 73.5" fill="none"/>`, 2.4));
put('eyes_wide.svg', g(
  `<ellipse cx="117" cy="71" rx="4.6" ry="6.2" fill="#fff"/><ellipse cx="135" cy="70" rx="5.4" ry="7" fill="#fff"/>`, 1.6) +
  `<circle cx="118" cy="71.5" r="3" fill="${EYE}"/><circle cx="136.5" cy="70.5" r="3.6" fill="${EYE}"/>` +
  `<circle cx="119" cy="70" r="1.1" fill="#fff"/><circle cx="137.8" cy="68.8" r="1.4" fill="#fff"/>`);
put('eyes_sad.svg',
  `<ellipse cx="117" cy="73" rx="3.6" ry="4.4" fill="${EYE}"/><ellipse cx="135" cy="72" rx="4.2" ry="5" fill="${EYE}"/>` +
  `<path d="M112 66L123 66L123 72Q117 70 112 73Z M129.5 65L141 65L141 71Q135 69 129.5 72Z" fill="${O}"/>` +
  g(`<path d="M112.5 73Q117 70 122 72M130 72Q135 69 140.5 71M113 64L121 66.5M130.5 65L139 63" fill="none"/>`, 1.8));

// Mouths, under the nose at (154,80.5).
put('mouth_smile.svg', g(`<path d="M153.5 83L152.5 87M152.5 87Q148 92.5 141.5 89.5M152.5 87Q154.5 89.5 156.5 88" fill="none"/>`, 1.9));
put('mouth_open.svg', g(
  `<path d="M153.5 83L152.5 86.5M152.5 87Q154 96 145 96.5Q139 96 140.5 90Q147 91.5 152.5 87Z" fill="#7a2a1f"/>` +
  `<path d="M143 95.5Q143.5 91.5 148 92.5Q151 94 148.5 96.3Z" fill="#f0857a" stroke="none"/>`, 1.9));
put('mouth_o.svg', g(`<path d="M153.5 83L152.5 86.5" fill="none"/><ellipse cx="150" cy="91" rx="2.6" ry="3" fill="#7a2a1f"/>`, 1.8));
put('mouth_frown.svg', g(`<path d="M153.5 83L152.5 88M153 92Q147.5 87.5 141.5 92" fill="none"/>`, 1.9));
put('mouth_tongue.svg', g(
  `<path d="M146 90.5Q146 97.5 149.5 97.5Q153 97 151.5 89.5Z" fill="#f0857a"/>` +
  `<path d="M153.5 83L152.5 87M152.5 87Q148 92.5 141.5 89.5M152.5 87Q154.5 89.5 156.5 88" fill="none"/>`, 1.9));
put('blush.svg', `<ellipse cx="128" cy="86" rx="5" ry="2.8" fill="#ff6f6f" opacity=".45"/><ellipse cx="109" cy="84.5" rx="3.6" ry="2.4" fill="#ff6f6f" opacity=".35"/>`);


// Scene props.
const heart = (x, y, k) => `<path transform="translate(${x} ${y}) scale(${k})" d="M0 4C-2-1-9 0-8 5C-7 9-2 11 0 14C2 11 7 9 8 5C9 0 2-1 0 4Z" fill="#ff6f91"/>`;
put('fx_hearts.svg', g(heart(80, 24, 1) + heart(96, 8, 0.75) + heart(64, 40, 0.6), 1.8));
put('fx_zzz.svg', g(`<path d="M116 58H124L116 66H124M128 40H138L128 50H138M142 18H154L142 30H154" fill="none" stroke="#5b7bb0"/>`, 2.4));
put('fx_question.svg', '<g transform="translate(-18 -6)">' + g(`<path d="M90 22C90 12 106 11 106 21C106 28 98 28 98 36" fill="none" stroke-width="4.2"/><circle cx="98" cy="43.5" r="2.6" fill="${INK}" stroke="none"/>` +
  `<path d="M90 22C90 12 106 11 106 21C106 28 98 28 98 36" fill="none" stroke="#f4c542" stroke-width="1.8"/>`) + '</g>');
put('fx_exclaim.svg', g(`<path d="M80 6L83 28" fill="none" stroke-width="5"/><path d="M80 6L83 28" fill="none" stroke="#e8642c" stroke-width="2.4"/><circle cx="83.8" cy="36" r="2.8" fill="${INK}" stroke="none"/>`));
put('fx_grumble.svg', '<g transform="translate(-16 -4)">' + g(`<path d="M82 34C76 34 76 24 84 24C84 16 96 14 98 21C104 16 114 20 110 28C116 30 114 38 108 38H86C84 38 82 36 82 34Z" fill="#6f6a73"/>` +
  `<path d="M88 30L92 26L95 31L99 26L102 31" fill="none" stroke="#fff" stroke-width="1.6"/>`, 1.8) + '</g>');
put('fx_mound.svg', g(`<path d="M104 160C108 150 134 149 142 160Z" fill="#8a5a36"/><path d="M112 156L116 154M124 153L128 155" fill="none" stroke="#5e3b22" stroke-width="1.4"/>`, 1.6));
put('fx_dirt.svg', g(`<circle cx="24" cy="132" r="3.2" fill="#8a5a36"/><circle cx="12" cy="116" r="2.4" fill="#8a5a36"/><circle cx="30" cy="112" r="2.6" fill="#8a5a36"/><circle cx="16" cy="146" r="2" fill="#8a5a36"/><circle cx="36" cy="124" r="1.8" fill="#8a5a36"/>`, 1.6));
put('fx_sound.svg', g(`<path d="M148 40Q153 44 150 50M153 34Q161 42 155 53" fill="none" stroke="#7d8fa6" stroke-width="2.2"/>`, 2.2));
put('paws_lie.svg', g(`<path d="M98 141C106 138 116 139 122 140C128 141 132 144 132 148C132 152 127 153 122 153L98 153Z" fill="${OD}"/><ellipse cx="124" cy="149.5" rx="8.5" ry="4" fill="${SOCKD}"/>` +
  `<path d="M100 147C110 143 122 144 130 145C136 146 141 149 141 153C141 157 136 158.5 131 158.5L100 158.5Z" fill="${O}"/><ellipse cx="132.5" cy="154.5" rx="9" ry="4.2" fill="${SOCK}"/><path d="M131 151.5V157.5M135.5 152V157.5" fill="none" stroke-width="1.2" opacity=".6"/>`));
put('fx_drops.svg', g([[24, 96], [140, 112], [60, 82], [20, 136], [132, 138], [96, 76]].map(([x, y]) => `<path transform="translate(${x} ${y})" d="M0-5C2-2 4 0 4 2A4 4 0 0 1-4 2C-4 0-2-2 0-5Z" fill="#8fd0f0"/>`).join(''), 1.4));
put('fx_sniff.svg', g(`<path d="M148 104Q152 100 156 104M144 111Q149 107 154 111" fill="none" stroke="#8a6a55" stroke-width="1.8"/>`, 1.8));
put('fx_swoosh.svg', g(`<path d="M24 84C12 104 14 132 30 150M136 84C148 104 146 132 130 150" fill="none" stroke="#9fb4c8" stroke-width="3"/>`, 3));
put('fx_speed.svg', g(`<path d="M44 30V52M80 14V40M116 24V46" fill="none" stroke="#9fb4c8" stroke-width="3"/>`, 3));
put('fx_book.svg', g(`<path d="M114 148L137 140L137 155L114 160Z" fill="#3d7cc9"/><path d="M137 140L158 145L158 160L137 155Z" fill="#3d7cc9"/>` +
  `<path d="M116 146L136 138L137 152L116 157Z" fill="#fffdf6"/><path d="M138 138L156 143L156 157L137 152Z" fill="#fffdf6"/>` +
  `<path d="M120 147L132 142.5M120 150.5L132 146M120 154L132 149.5M141 143L152 146M141 146.5L152 149.5M141 150L152 153" fill="none" stroke="#9aa9bb" stroke-width="1"/>`, 1.6));
// Poof: three puffs of one little cloud.
const puff = (x, y, r) => {
  const circles = [[-0.55, 0.2, 0.6], [0.55, 0.25, 0.55], [0, -0.25, 0.72], [0.1, 0.45, 0.5]]
    .map(([dx, dy, k]) => `<circle cx="${n1(x + dx * r)}" cy="${n1(y + dy * r)}" r="${n1(k * r)}"/>`).join('');
  return `<g fill="#fff"><g stroke="#c8d2dc" stroke-width="2.4">${circles}</g>${circles}</g>` +
    `<path d="M${n1(x + r * 0.9)} ${n1(y - r * 0.7)}l1.6 3.4 3.4 1.6-3.4 1.6-1.6 3.4-1.6-3.4-3.4-1.6 3.4-1.6z" fill="#ffe27a"/>`;
};
const n1 = (v) => Math.round(v * 10) / 10;
put('poof_a.svg', puff(116, 46, 22));
put('poof_b.svg', puff(136, 86, 18));
put('poof_c.svg', puff(86, 110, 20));

// Outfits (one or two accessories per document category) and seasonal accessories.
put('acc_tie.svg', g(`<path d="M102 96L110 101L118 96L118 103L110 105L102 103Z" fill="#fff"/><path d="M107 102L113 102L112 107L108 107Z" fill="#2f5d9e"/><path d="M108 107L112 107L115 126L110 131L105 126Z" fill="#2f5d9e"/>` +
  `<path d="M107 113L113 110M106.5 120L114 116" fill="none" stroke="#8fb3e6" stroke-width="1.4"/>`, 1.6));
put('acc_hat_explorer.svg', g(`<path d="M104 50C102 32 140 30 140 48Z" fill="#cdb07a"/><path d="M103.5 47C115 43 130 43 140.5 45L140 50C128 48 116 48 104 51Z" fill="#6d4a2c"/><path d="M90 54C100 44 146 42 154 50C146 56 98 60 90 54Z" fill="#d9bf88"/>`, 2));
put('acc_backpack.svg', g(`<path d="M50 100C50 92 56 88 64 88L76 88C82 88 84 92 84 98L84 110C84 114 82 116 78 116L56 116C52 116 50 114 50 110Z" fill="#4f8a5b"/><path d="M50 99C58 103 76 103 84 99" fill="none"/><rect x="62" y="104" width="10" height="6" rx="2" fill="#f4c542"/><path d="M84 104C94 106 102 110 106 116" fill="none" stroke="#6d4a2c" stroke-width="3"/>`, 2));
put('acc_mortarboard.svg', g(`<path d="M106 52C106 44 138 42 140 50L139 56C130 52 114 52 107 57Z" fill="#2d2d3a"/><path d="M94 42L122 33L152 41L124 50Z" fill="#3a3a4c"/><path d="M123 41L146 45L147 58" fill="none" stroke="#f4c542" stroke-width="1.8"/><path d="M144 58L150 58L149 65L145 65Z" fill="#f4c542" stroke-width="1.2"/>`, 2));
put('acc_glasses.svg', g(`<circle cx="135" cy="71" r="8.6" fill="#ffffff" fill-opacity=".18"/><circle cx="116.5" cy="72" r="7.2" fill="#ffffff" fill-opacity=".18"/><path d="M123.5 71.5L126.5 71M109.3 71.5L100 68" fill="none"/>`, 1.8));
put('acc_visor.svg', g(`<path d="M100 60C112 52 134 52 146 58L146 63C134 58 114 58 101 65Z" fill="#3fa35b"/><path d="M138 58C146 56 156 58 159 63C153 66 146 66 140 64Z" fill="#4fc070" fill-opacity=".85"/>`, 1.8));
put('acc_pencil.svg', g(`<path d="M100 44L140 34L142 39L102 49Z" fill="#f4c542"/><path d="M140 34L148 35L142 39Z" fill="#f7d9b0"/><path d="M100 44L96 45.5L98 50L102 49Z" fill="#f07a8a"/>`, 1.6));
const flower = (x, y) => [0, 72, 144, 216, 288].map((a) => `<ellipse cx="${x}" cy="${y - 5}" rx="3.6" ry="5.4" transform="rotate(${a} ${x} ${y})" fill="#ffd1e0"/>`).join('') + `<circle cx="${x}" cy="${y}" r="3.4" fill="#f4c542"/>`;
put('acc_flower.svg', g(flower(143, 53), 1.4));
put('acc_scarf.svg', g(`<path d="M98 92C104 100 118 102 126 96L127 104C118 110 104 108 97 100Z" fill="#d8453c"/><path d="M108 104L104 124L111 126L116 106Z" fill="#d8453c"/><path d="M103 96L102 103M109 99L108 106M115 100L115 107M121 99L121 106M106 114L113 116" fill="none" stroke="#fff3e2" stroke-width="2"/><path d="M104 124L103 128M107 125L106.5 129M110 126L110 130" fill="none" stroke-width="1.6"/>`, 1.8));
put('acc_bow.svg', g(`<path d="M106 56L94 48L95 62Z" fill="#8e5bd1"/><path d="M106 56L118 47L119 61Z" fill="#8e5bd1"/><circle cx="106.5" cy="55.5" r="3.6" fill="#b38ae6"/>`, 1.8));
put('acc_hat_santa.svg', g(`<path d="M104 52C100 36 96 26 82 30C78 34 80 38 84 38C92 34 96 40 98 52Z" fill="#d8453c"/><path d="M102 53C104 36 124 26 140 50Z" fill="#d8453c"/><path d="M99 54C110 46 132 44 144 51L143 58C132 53 112 54 100 61Z" fill="#fff"/><circle cx="82" cy="34" r="6" fill="#fff"/>`, 2));
put('acc_collar_bell.svg', g(`<path d="M98 92C104 100 118 102 126 96L126 101C118 107 104 105 97 98Z" fill="#c83a32"/><circle cx="114" cy="106" r="4.6" fill="#f4c542"/><path d="M111 107H117" fill="none" stroke-width="1.2"/>`, 1.6));
put('acc_hat_straw.svg', g(`<path d="M86 52C96 42 150 40 158 50C152 58 94 62 86 52Z" fill="#ecc86e"/><path d="M104 50C102 32 140 30 140 48Z" fill="#f1d27f"/><path d="M104 46C115 42 130 42 140 44L140 49C128 47 116 47 104.5 50Z" fill="#d8453c"/><path d="M96 52C110 48 136 47 150 50" fill="none" stroke="#c9a24e" stroke-width="1.2"/>`, 2));
for (const [name, text] of Object.entries(files)) fs.writeFileSync(`${out}/${name}`, text);
console.log(Object.keys(files).length, 'files');
