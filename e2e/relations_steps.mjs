// Steps the relations tests of the real page take the same way a person does.

/** Opens the pair view's plan from its ⋯ menu and asks it to locate the planned turn on the chart. */
export async function locatePlan(page) {
  await page.getByRole("button", { name: "⋯" }).click();
  await page.getByRole("menuitem", { name: "关系计划" }).click();
  await page.getByRole("dialog", { name: "关系计划" }).getByRole("button", { name: /^定位/ }).click();
}
