// A style sheet imported as its text, its files' addresses already those of the build.
declare module "*.css?inline" {
  const css: string;
  export default css;
}
